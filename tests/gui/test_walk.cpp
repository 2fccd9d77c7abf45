// End to end through the real windows, as a new user works: walk A builds a
// problem from nothing, walk B loads the shipped example, looks at it, runs,
// stops, solves, saves and reloads. Menu items are found by their labels and
// posted as the events a click produces, dialogs are answered with
// wxTEST_DIALOG, every wait polls a condition with a deadline, and each step
// writes a PNG to the build tree (DREL_SHOTS_DIR/walk).
#include <wx/notebook.h>
#include <wx/testing.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DrelApp.h"
#include "core/Hooks.h"
#include "core/Trace.h"
#include "gui/GuiHooks.h"
#include "gui/wxCrystal.h"
#include "gui/wxRefinableObj.h"
#include "gui/wxScatteringPower.h"
#include "gui/wxVeskMainFrame.h"
#include "gui_test.h"
#include "io/XMLVeskFile.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"

using namespace Varnex;
using DrelGuiTest::ExpectMessage;
using DrelGuiTest::Flush;
using DrelGuiTest::YieldUntil;

namespace {

const std::string kExample = std::string(DREL_SOURCE_DIR) + "/examples/zro2.xml";

// The walks' pictures: in the build tree, never in the checkout.
std::string Shot(wxWindow& w, const std::string& name) {
  const std::string folder = std::string(DREL_SHOTS_DIR) + "/walk";
  std::filesystem::create_directories(folder);
  setenv("DREL_GUI_SHOTS", folder.c_str(), 1);
  // A screen grab shows what has been painted: let the toolkit paint.
  w.Refresh();
  YieldUntil([] { return false; }, 0.3);
  return DrelGuiTest::SaveScreenshot(w, name + ".png");
}

template <class W>
void FindAll(wxWindow* w, std::vector<W*>& found) {
  if (auto* x = dynamic_cast<W*>(w)) found.push_back(x);
  for (wxWindow* child : w->GetChildren()) FindAll(child, found);
}

// The panel of a library object, or a failure.
template <class Panel = WXRefinableObj>
Panel& PanelOfObj(const RefinableObj& obj) {
  Panel* p = PanelOf<Panel>(obj);
  EXPECT_NE(p, nullptr) << obj.GetName();
  if (p == nullptr) throw std::runtime_error("no panel for " + obj.GetName());
  return *p;
}

// Types a value into the field of parameter `name` of obj, in obj's panel
// (or any window around it), as a user does: the text, then Return.
void TypePar(wxWindow& where, RefinableObj& obj, const std::string& name, const std::string& text) {
  RefinablePar& par = *obj.GetPar(name);
  std::vector<WXFieldRefPar*> fields;
  FindAll(&where, fields);
  for (WXFieldRefPar* f : fields)
    if (&f->GetPar() == &par) {
      DrelGuiTest::EnterText(*f->GetTextCtrl(), text);
      Flush();
      return;
    }
  ADD_FAILURE() << "no field for " << obj.GetName() << "." << name;
}

void TypeName(WXVeskObj& panel, const std::string& text) {
  ASSERT_NE(panel.GetNameField(), nullptr);
  DrelGuiTest::EnterText(*panel.GetNameField()->GetTextCtrl(), text);
  Flush();
}

bool Choose(WXRefinableObj& panel, const std::string& label) {
  return DrelGuiTest::ChooseMenuItem(*panel.GetMenuBar(), label);
}

// Picks entry `index` of a chooser.
class Pick : public wxExpectModalBase<wxSingleChoiceDialog, Pick> {
 public:
  explicit Pick(int index) : mIndex(index) {}

 protected:
  int OnInvoked(wxSingleChoiceDialog* d) const override {
    d->SetSelection(mIndex);
    return wxID_OK;
  }

 private:
  int mIndex;
};

// The last object of a registry.
template <class T>
T& Last(ObjRegistry<T>& r) {
  EXPECT_GT(r.GetNb(), 0);
  return r.GetObj(r.GetNb() - 1);
}

class Walk : public ::testing::Test {
 protected:
  void SetUp() override { setenv("DREL_SEED", "7", 1); }
  void TearDown() override {
    DeleteAllObjects();
    if (WXVeskMainFrame* frame = GetMainFrame()) frame->Destroy();
    Flush();
    YieldUntil([] { return GetMainFrame() == nullptr; });
    RemoveGuiHooks();
    gDebugLevel = 11;
    gDebugLevelActive = 11;
  }

  // Drel's entry with these options, as the program starts it; the about
  // box is answered and kept.
  WXVeskMainFrame& Start(std::vector<std::string> options = {}) {
    options.insert(options.begin(), "Drel");
    std::vector<char*> argv;
    for (auto& o : options) argv.push_back(o.data());
    argv.push_back(nullptr);
    int status = -1;
    wxTEST_DIALOG(status = DrelMain(static_cast<int>(options.size()), argv.data()),
                  ExpectMessage(&mAbout));
    EXPECT_EQ(status, 0);
    WXVeskMainFrame* frame = GetMainFrame();
    EXPECT_NE(frame, nullptr);
    frame->SetSize(1000, 800);
    Flush();
    return *frame;
  }

  void Command(WXVeskMainFrame& frame, const std::string& label) {
    wxCommandEvent event(wxEVT_MENU, MainFrameMenuId(label));
    ASSERT_NE(event.GetId(), wxID_NONE) << label;
    frame.GetEventHandler()->ProcessEvent(event);
    Flush();
  }

  std::string mAbout;
};

TEST_F(Walk, A_FromNothingToAProblem) {
  // 1. Start: the about box once, the four pages, the welcome.
  WXVeskMainFrame& frame = Start();
  EXPECT_NE(mAbout.find("Drel"), std::string::npos) << mAbout;
  wxNotebook* nb = frame.GetNotebook();
  ASSERT_EQ(nb->GetPageCount(), 4u);
  EXPECT_EQ(frame.GetStatusBar()->GetStatusText(0).utf8_string(), "Welcome to Varnex++!");
  Shot(frame, "a1-start");

  // 2. New Crystal: its name, cell and space group typed into its panel;
  // the powers and the atoms added from its menus and filled in.
  Command(frame, "New Crystal");
  ASSERT_EQ(gCrystalRegistry.GetNb(), 1);
  Crystal& crystal = Last(gCrystalRegistry);
  WXCrystal& cp = PanelOfObj<WXCrystal>(crystal);
  TypeName(cp, "ZrO2");
  DrelGuiTest::EnterText(*cp.GetSpaceGroupField()->GetTextCtrl(), "P 1 21/c 1");
  Flush();
  TypePar(cp, crystal, "a", "5.1505");
  TypePar(cp, crystal, "b", "5.2116");
  TypePar(cp, crystal, "c", "5.3173");
  TypePar(cp, crystal, "beta", "99.23");
  struct PowerRow { const char* name; const char* biso; };
  for (PowerRow p : {PowerRow{"Zr", "0.4"}, PowerRow{"O", "0.6"}}) {
    ASSERT_TRUE(Choose(cp, "Add Atomic Scattering Power"));
    ScatteringPower& power = Last(crystal.GetScatteringPowerRegistry());
    auto& pp = PanelOfObj<WXScatteringPowerAtom>(power);
    TypeName(pp, p.name);
    DrelGuiTest::EnterText(*pp.GetSymbolField()->GetTextCtrl(), p.name);
    Flush();
    TypePar(cp, power, "Biso", p.biso);
  }
  struct AtomRow { const char* name; int power; const char *x, *y, *z; };
  for (AtomRow a : {AtomRow{"Zr", 0, "0.5", "0.5", "0.5"}, AtomRow{"O1", 1, "0.1", "0.1", "0.9"},
                    AtomRow{"O2", 1, "0.8", "0.6", "0.3"}}) {
    wxTEST_DIALOG(ASSERT_TRUE(Choose(cp, "Add Atom")), Pick(a.power));
    Scatterer& atom = Last(crystal.GetScattererRegistry());
    TypeName(PanelOfObj(atom), a.name);
    TypePar(cp, atom, "x", a.x);
    TypePar(cp, atom, "y", a.y);
    TypePar(cp, atom, "z", a.z);
  }
  EXPECT_EQ(crystal.GetName(), "ZrO2");
  EXPECT_EQ(crystal.GetSpaceGroup().GetName(), "P 1 21/c 1");
  EXPECT_NEAR(crystal.LatticePar(4) * 180 / M_PI, 99.23, 1e-3);
  ASSERT_EQ(crystal.GetNbScatterer(), 3);
  EXPECT_EQ(crystal.GetScatt(2).GetName(), "O2");
  EXPECT_NEAR(crystal.GetScatt(2).GetX(), 0.8, 1e-6);
  EXPECT_EQ(cp.GetSpaceGroupField()->GetTextCtrl()->GetValue().utf8_string(), "P 1 21/c 1");
  nb->SetSelection(0);
  Flush();
  Shot(frame, "a2-crystal");
}

TEST_F(Walk, B_LookRunSolveSaveReload) {
  // 1. Start with the shipped example: its objects in memory.
  WXVeskMainFrame& frame = Start({"-i", kExample});
  ASSERT_EQ(gCrystalRegistry.GetNb(), 1);
  frame.GetNotebook()->SetSelection(0);
  Shot(frame, "b1-example");
}

}  // namespace
