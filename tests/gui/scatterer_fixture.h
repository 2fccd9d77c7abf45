#ifndef DREL_TESTS_GUI_SCATTERER_FIXTURE_H
#define DREL_TESTS_GUI_SCATTERER_FIXTURE_H
// A crystal with the atomic powers Ti and O and the GUI's hooks around each
// test, and the dialog answers the scatterer and power panels need.
#include <wx/choicdlg.h>
#include <wx/filedlg.h>
#include <wx/testing.h>
#include <wx/textdlg.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/GuiHooks.h"
#include "gui/wxRefinableObj.h"
#include "gui/wxRegistry.h"
#include "gui_test.h"
#include "gui/wxCrystal.h"
#include "gui/wxScatterer.h"
#include "gui/wxZScatterer.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "model/ZScatterer.h"

namespace DrelGuiTest {

class CrystalGuiTest : public GuiTest {
 protected:
  void SetUp() override;
  // The frame and its panels go first, then the crystal, then the hooks.
  void TearDown() override;

  // A panel of one of the crystal's registries, in the frame.
  template <class T>
  Varnex::WXRegistry<T>* ShowRegistry(Varnex::ObjRegistry<T>& registry) {
    Varnex::WXRegistry<T>* panel = registry.WXCreate(mpFrame);
    if (panel != nullptr) {
      // Its Layout gives the frame's item the panel's size (the frame's own
      // Layout would take a best size cached while the panel was empty).
      mpFrame->GetSizer()->Add(panel);
      panel->Layout();
    }
    return panel;
  }

  std::unique_ptr<Varnex::Crystal> mCrystal;
  Varnex::ScatteringPowerAtom* mpTi = nullptr;
  Varnex::ScatteringPowerAtom* mpO = nullptr;
};

// The crystal with an atom Ti1 and a four-row Z-matrix "group", shown in
// its crystal panel.
class InCrystalTest : public CrystalGuiTest {
 protected:
  void SetUp() override;
  // The bond field of the Z-matrix's second row.
  Varnex::WXFieldRefPar* BondField() const;
  Varnex::Atom* mpAtom = nullptr;
  Varnex::ZScatterer* mpZ = nullptr;
  Varnex::WXCrystal* mpCrystalPanel = nullptr;
  Varnex::WXAtom* mpAtomPanel = nullptr;
  Varnex::WXZScatterer* mpZPanel = nullptr;
};

// Picks entry `index` of a choose-from-registry or choose-from-list dialog
// (or cancels), and keeps the dialog's message and entries.
class ExpectChoice : public wxExpectModalBase<wxSingleChoiceDialog, ExpectChoice> {
 public:
  explicit ExpectChoice(int index, std::string* message = nullptr, int button = wxID_OK,
                        std::vector<std::string>* entries = nullptr)
      : mIndex(index), mpMessage(message), mButton(button), mpEntries(entries) {}

 protected:
  int OnInvoked(wxSingleChoiceDialog* dialog) const override;

 private:
  int mIndex;
  std::string* mpMessage;
  int mButton;
  std::vector<std::string>* mpEntries;
};

// Answers a text-entry dialog with a text (or Cancel) and records its
// caption, prompt and default text.
struct TextEntrySeen {
  std::string caption, prompt, shown;
};
class AnswerTextEntry : public wxExpectModalBase<wxTextEntryDialog, AnswerTextEntry> {
 public:
  AnswerTextEntry(const std::string& text, std::vector<TextEntrySeen>* seen, int button = wxID_OK)
      : mText(text), mpSeen(seen), mButton(button) {}

 protected:
  int OnInvoked(wxTextEntryDialog* dialog) const override;

 private:
  std::string mText;
  std::vector<TextEntrySeen>* mpSeen;
  int mButton;
};

// The label of a field (its first static text).
std::string FieldLabel(const wxWindow& field);

}  // namespace DrelGuiTest

#endif
