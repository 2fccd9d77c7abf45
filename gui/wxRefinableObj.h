#ifndef VARNEX_GUI_WXREFINABLEOBJ_H
#define VARNEX_GUI_WXREFINABLEOBJ_H
// The fields of refinable parameters (WXFieldRefPar) and options
// (WXFieldOption), and the panel of any refinable object (WXRefinableObj),
// from which the object panels derive.
//
// Threads: VeskUpdate may run in the optimisation worker; it only copies the
// library's states into atomics (or under the field's lock) and never asks a
// control. UpdateUI (GUI thread) writes those copies and records what the
// controls now show, which is what the next VeskUpdate compares with.
#include <wx/wx.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/RefinableObj.h"
#include "gui/wxVeskObj.h"

namespace Varnex {

// The row of one refinable parameter: name + "R", the refined box, "L", the
// limited box and the value in human units. A right click on the label (or
// on the row) of a field with the refined box opens the "Set Limits" menu.
class WXFieldRefPar : public WXField {
 public:
  WXFieldRefPar(wxWindow* parent, const std::string& label, RefinablePar* par, int width = 50,
                bool withFixedBox = true, bool withLimitedBox = true);
  // Tells the parameter its field is gone.
  ~WXFieldRefPar() override;

  void VeskUpdate() override;
  void UpdateUI() override;
  void Revert() override;
  // Reads the text (prefix rule; non-finite refused) into the parameter,
  // which clamps or wraps it, and shows the stored value.
  void ValidateUserInput() override;

  void OnEnter(wxCommandEvent&);
  void OnText(wxCommandEvent&);
  void OnToggleFix(wxCommandEvent&);
  void OnToggleLimited(wxCommandEvent&);
  void OnLabelRightDown(wxMouseEvent&);
  void OnPopupMenuChoice(wxCommandEvent&);

  RefinablePar& GetPar() const { return *mpPar; }
  wxTextCtrl* GetTextCtrl() const { return mpTextCtrl; }
  wxCheckBox* GetFixedBox() const { return mpFixedBox; }
  wxCheckBox* GetLimitedBox() const { return mpLimitedBox; }
  wxStaticText* GetLabelCtrl() const { return mpLabel; }
  wxMenu* GetLimitsMenu() const { return mpLimitsMenu; }

  // The identifiers of this module, drawn at first use in this order: the
  // field id of every parameter field, the refined boxes, the limited boxes,
  // the "Set Limits" item.
  enum { kFieldId, kFixedBoxId, kLimitedBoxId, kSetLimitsId };
  static const std::array<int, 4>& Ids();
  static const VeskEventTable& EventTable();

 private:
  RefinablePar* mpPar;
  wxCheckBox* mpFixedBox = nullptr;
  wxCheckBox* mpLimitedBox = nullptr;
  wxTextCtrl* mpTextCtrl = nullptr;
  wxMenu* mpLimitsMenu = nullptr;
  bool mIsWritingUI = false;

  // Value copies, under mCopyLock.
  float mShownValue = 0;
  float mPreviousValue = 0;
  mutable wxMutex mCopyLock;
  // The parameter's states as the last VeskUpdate copied them.
  std::atomic<bool> mParUsed{true}, mParRefined{true}, mParLimited{false};
  // What the controls show, as UpdateUI and the toggle handlers left them.
  std::atomic<bool> mShownField{true}, mShownRefined{false}, mShownLimited{false};
};

// The drop-down list of one option; a pick takes effect at once.
class WXFieldOption : public WXField {
 public:
  WXFieldOption(wxWindow* parent, int fieldId, RefObjOpt* option);
  // Tells the option its field is gone.
  ~WXFieldOption() override;

  void VeskUpdate() override;
  void UpdateUI() override;
  void Revert() override;
  void ValidateUserInput() override {}
  void OnChoiceSelected(wxCommandEvent&);

  RefObjOpt& GetOption() const { return *mpOption; }
  wxChoice* GetChoiceCtrl() const { return mpChoice; }
  static const VeskEventTable& EventTable();

 private:
  std::atomic<int> mShownChoice{-1};
  int mPreviousChoice = -1;
  RefObjOpt* mpOption;
  wxChoice* mpChoice;
};

// The panel of a refinable object: the name field labelled with the
// object's class name, a menu bar (empty here; derived panels add menus),
// one option field per option, and the commands Fix all, Unfix all and
// Randomize Configuration.
class WXRefinableObj : public WXVeskObj {
 public:
  WXRefinableObj(wxWindow* parent, RefinableObj* obj);
  // Tells the object its panel is gone.
  ~WXRefinableObj() override;

  bool Layout() override;
  // Every child's copy, then UpdateUI at once in the GUI thread or one
  // queued update event from another thread.
  void VeskUpdate() override;
  // The name, the children, and the parameter fields again if the object
  // rebuilt its parameter list since they were made.
  void UpdateUI() override;
  bool OnChangeName(int fieldId) override;

  void OnMenuFixAll(wxCommandEvent&);
  void OnMenuUnfixAll(wxCommandEvent&);
  void OnMenuRandomize(wxCommandEvent&);

  RefinableObj& GetRefinableObj() const { return *mpRefObj; }
  WXVeskMenuBar* GetMenuBar() const { return mpObjMenuBar; }
  // The entries 6004 to 6007; derived panels whose menus carry these
  // commands continue their tables in this one.
  static const VeskEventTable& EventTable();

  // Takes child out of the child list (the framework's detach), and forgets
  // it if it is one of this panel's parameter fields.
  void DetachChild(WXVeskObjBasic* child) override;

 protected:
  // A field for the object's parameter of that name, added to the column and
  // the child list; null (with the library's message) when the object has no
  // such parameter. The field is made again, in the same place, when the
  // object rebuilds its parameter list.
  WXFieldRefPar* AddParField(const std::string& parName);

  WXVeskMenuBar* mpObjMenuBar;
  RefinableObj* mpRefObj;

 private:
  // One parameter field the panel asked for: its place in the column (a
  // sizer of its own, kept when the field goes) and the field, or null.
  struct ParFieldSlot {
    std::string name;
    wxBoxSizer* place;
    WXFieldRefPar* field;
  };
  WXFieldRefPar* MakeParField(ParFieldSlot& slot, RefinablePar& par);
  void RebuildParFields();

  std::vector<ParFieldSlot> mParFields;
  // The object's parameter-list clock: as VeskUpdate last saw it, and as it
  // was when the fields were made.
  std::atomic<std::uint64_t> mParListStamp{0};
  std::uint64_t mParFieldsStamp = 0;
};

// The hooks of the parameter and option fields (create, update, destroy).
void InstallRefinableFieldHooks();
void RemoveRefinableFieldHooks();

}  // namespace Varnex

#endif
