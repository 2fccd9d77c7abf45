/*
 * Keeps the edit fields of parameters and options, and the panel of the object that holds them, in
 * step with the library. Values flow out in two steps: VeskUpdate copies them from the library and
 * raises a stale flag, then UpdateUI writes the copies to the controls. Edits flow back through
 * the event handlers, which change nothing while a run is active. The panel gets its fields
 * through WXCreate of the parameter or option, which leads to the hooks installed at the end, so
 * those hooks have to be in place before a panel is built.
 */
#include "gui/wxRefinableObj.h"

#include <wx/textdlg.h>
#include <wx/valtext.h>

#include <cmath>
#include <iostream>
#include <utility>

#include "gui/FieldText.h"
#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"

namespace Varnex {

namespace {

// Equal, or unordered (a NaN on either side counts as equal).
bool SameShownValue(float a, float b) { return std::isnan(a) || std::isnan(b) || a == b; }

// Asks for one limit; false when the user cancels or the text is refused
// (not a finite number, which is then reported).
bool AskLimit(wxWindow* parent, const char* message, const char* caption, float current,
              float& out) {
  wxTextEntryDialog dialog(parent, message, caption,
                           wxString::FromUTF8(FormatFieldReal(current, 1.f)), wxOK | wxCANCEL);
  if (dialog.ShowModal() != wxID_OK) return false;
  if (!ReadFieldReal(dialog.GetValue().utf8_string(), 1.f, out)) {
    ShowWhooops(parent, "A limit must be a finite number: the limits are unchanged.");
    return false;
  }
  return true;
}

}  // namespace

// ---- WXFieldRefPar ------------------------------------------------------

const std::array<int, 4>& WXFieldRefPar::Ids() {
  // Drawn once, at the first call, and shared by every field: the event tables and the controls
  // have to agree on the same four identifiers.
  static const std::array<int, 4> ids = DrawModuleIds<4>();
  return ids;
}

const VeskEventTable& WXFieldRefPar::EventTable() {
  static const VeskEventTable table{
      {VeskEntry(wxEVT_TEXT_ENTER, ID_FIELD_CONTROL, &WXFieldRefPar::OnEnter),
       VeskEntry(wxEVT_TEXT, ID_FIELD_CONTROL, &WXFieldRefPar::OnText),
       VeskEntry(wxEVT_CHECKBOX, Ids()[kFixedBoxId], &WXFieldRefPar::OnToggleFix),
       VeskEntry(wxEVT_CHECKBOX, Ids()[kLimitedBoxId], &WXFieldRefPar::OnToggleLimited),
       VeskEntry(wxEVT_RIGHT_DOWN, wxID_ANY, &WXFieldRefPar::OnLabelRightDown),
       VeskEntry(wxEVT_MENU, Ids()[kSetLimitsId], &WXFieldRefPar::OnPopupMenuChoice)},
      nullptr};
  return table;
}

WXFieldRefPar::WXFieldRefPar(wxWindow* parent, const std::string& label, RefinablePar* par,
                             int width, bool withFixedBox, bool withLimitedBox)
    : WXField(parent, label + "R", Ids()[kFieldId]), mpPar(par) {
  BindVeskEvents(EventTable());
  // The boxes take the toolkit's size: in a smaller one (the 24 x 20 and
  // 16 x 20 of the original layout) GTK draws no tick.
  if (withFixedBox) {
    // A check box has its text on its right, so this "L" captions the limited box that follows,
    // just as the "R" ending the field's label captions this one.
    mpFixedBox = new wxCheckBox(this, Ids()[kFixedBoxId], "L");
    mpSizer->Add(mpFixedBox, 0, wxALIGN_CENTER, 0);
  }
  if (withLimitedBox) {
    mpLimitedBox = new wxCheckBox(this, Ids()[kLimitedBoxId], "");
    mpSizer->Add(mpLimitedBox, 0, wxALIGN_CENTER, 0);
  }
  // The validator filters single characters, not their order, so text that is no number can still
  // be typed; ReadFieldReal judges it in ValidateUserInput.
  wxTextValidator numeric(wxFILTER_INCLUDE_CHAR_LIST);
  numeric.SetCharIncludes(kNumericFieldChars);
  // Without wxTE_PROCESS_ENTER the control would send no wxEVT_TEXT_ENTER, and OnEnter would not
  // run.
  mpTextCtrl = AddTextCtrl(width, wxTE_PROCESS_ENTER, numeric, "");
  if (withFixedBox) {
    mpLimitsMenu = new wxMenu("Refinable Parameter");
    mpLimitsMenu->Append(Ids()[kSetLimitsId], "Set Limits", "", wxITEM_NORMAL);
    SetToolTip("right-click label to change limits");
    // Mouse events do not travel to the parent: the label gets its own.
    mpLabel->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) {
      RunVeskCommand(this, [this, &e] { OnLabelRightDown(e); }, false);
    });
  }
  Layout();
}

WXFieldRefPar::~WXFieldRefPar() {
  // The parameter is called here, so it has to be alive still when its field is destroyed. The
  // menu is only popped up, never handed to a menu bar, so the field deletes it itself.
  mpPar->WXNotifyDelete();
  delete mpLimitsMenu;
}

// Touches no control. With 1.5 shown and 2.0 in the parameter, the copies become previous 1.5 and
// shown 2.0, and the field turns stale. If just a box differs, previous and shown both end at the
// current value, so a Revert after that keeps the number. A change of the used state alone makes
// the field stale but leaves both copies as they are.
void WXFieldRefPar::VeskUpdate() {
  const bool used = mpPar->IsUsed();
  const bool refined = !mpPar->IsFixed();
  const bool limited = mpPar->IsLimited();
  const float value = mpPar->GetHumanValue();
  mParUsed = used;
  mParRefined = refined;
  mParLimited = limited;
  bool stale = used != mShownField.load();
  bool changed = false;
  if (mpFixedBox != nullptr && refined != mShownRefined.load()) changed = true;
  if (mpLimitedBox != nullptr && limited != mShownLimited.load()) changed = true;
  {
    wxMutexLocker lock(mCopyLock);
    if (!SameShownValue(value, mShownValue)) changed = true;
    if (changed) {
      mPreviousValue = mShownValue;
      mShownValue = value;
      stale = true;
    }
  }
  // Raised after the copies are written, so that an UpdateUI which sees the flag also finds the
  // new values.
  if (stale) mUIStale = true;
}

void WXFieldRefPar::UpdateUI() {
  // The flag is cleared before the copies are read: a change that arrives while the controls are
  // being written raises it again and is picked up by the next call.
  if (!mUIStale.exchange(false)) return;
  const bool used = mParUsed, refined = mParRefined, limited = mParLimited;
  float value;
  {
    wxMutexLocker lock(mCopyLock);
    value = mShownValue;
  }
  Show(used);
  mShownField = used;
  // The lock is already released here, since writing a control can raise events. OnText hands the
  // same mIsWritingUI to NoteTyping, which lets this write be told from the user's typing.
  WriteControl(mpTextCtrl, FormatFieldReal(value, 1.f), mIsWritingUI);
  if (mpFixedBox != nullptr) {
    mpFixedBox->SetValue(refined);
    mShownRefined = refined;
  }
  if (mpLimitedBox != nullptr) {
    mpLimitedBox->SetValue(limited);
    mShownLimited = limited;
  }
}

// Takes back the displayed number only: the parameter is not written, and the control follows at
// the next UpdateUI.
void WXFieldRefPar::Revert() {
  wxMutexLocker lock(mCopyLock);
  mShownValue = mPreviousValue;
  mUIStale = true;
}

void WXFieldRefPar::ValidateUserInput() {
  // During a run the text, box or limit is refused and the field shows the
  // parameter again.
  if (RefuseEditDuringRun()) return;
  float typed = 0;
  const bool accepted = ReadFieldReal(mpTextCtrl->GetValue().utf8_string(), 1.f, typed);
  if (accepted) mpPar->SetHumanValue(typed);
  if (accepted) NoteClampedByLimits(*mpPar, typed);
  {
    // Show what the parameter stored (clamped, wrapped, or unchanged when
    // the text was refused).
    wxMutexLocker lock(mCopyLock);
    if (accepted) mPreviousValue = mShownValue;
    mShownValue = mpPar->GetHumanValue();
    // Raised even if the number did not change, because the control still holds the raw text. With
    // 1.5 stored and "abc" typed, the text is refused and UpdateUI has to put 1.5 back.
    mUIStale = true;
  }
  // Outside the block above, because UpdateUI takes mCopyLock itself and would wait for it
  // forever.
  UpdateUI();
}

void WXFieldRefPar::OnEnter(wxCommandEvent&) { WXVeskValidateAllUserInput(); }
void WXFieldRefPar::OnText(wxCommandEvent&) { NoteTyping(mIsWritingUI); }

void WXFieldRefPar::OnToggleFix(wxCommandEvent&) {
  if (RefuseDuringRun(this)) {
    // The toolkit has flipped the box before this event arrives, so a refusal has to set it back.
    if (mpFixedBox != nullptr) mpFixedBox->SetValue(mShownRefined.load());
    return;
  }
  if (mpFixedBox != nullptr) {
    const bool refined = mpFixedBox->GetValue();
    // The box and the parameter have opposite senses: ticked means refined, so a tick calls
    // SetIsFixed(false).
    mpPar->SetIsFixed(!refined);
    // Recorded at once, so that the next VeskUpdate does not take the user's own click for a
    // change and overwrite mPreviousValue.
    mShownRefined = refined;
  }
  mpPar->Print();
}

void WXFieldRefPar::OnToggleLimited(wxCommandEvent&) {
  if (RefuseDuringRun(this)) {
    if (mpLimitedBox != nullptr) mpLimitedBox->SetValue(mShownLimited.load());
    return;
  }
  if (mpLimitedBox != nullptr) {
    const bool limited = mpLimitedBox->GetValue();
    mpPar->SetIsLimited(limited);
    mShownLimited = limited;
  }
  mpPar->Print();
}

void WXFieldRefPar::OnLabelRightDown(wxMouseEvent&) {
  if (mpLimitsMenu != nullptr) WXVeskMenuBar::Popup(*this, *mpLimitsMenu, wxPoint(0, 0));
}

void WXFieldRefPar::OnPopupMenuChoice(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  float min = 0, max = 0;
  // Both limits are read before either is written, so cancelling the second dialog also drops the
  // first answer.
  if (!AskLimit(this, "Enter the minimum value", "Minimum", mpPar->GetHumanMin(), min)) return;
  if (!AskLimit(this, "Enter the maximum value", "Maximum", mpPar->GetHumanMax(), max)) return;
  // Equal limits are refused too: 2 and 2 leave the parameter as it was.
  if (!(max > min)) {
    ShowWhooops(this, "max <= min !!!");
    return;
  }
  mpPar->SetHumanMin(min);
  mpPar->SetHumanMax(max);
  // Entering limits also switches them on, once both bounds are in place.
  mpPar->SetIsLimited(true);
  mpPar->Print();
}

// ---- WXFieldOption ------------------------------------------------------

const VeskEventTable& WXFieldOption::EventTable() {
  static const VeskEventTable table{
      {VeskEntry(wxEVT_CHOICE, ID_FIELD_CONTROL, &WXFieldOption::OnChoiceSelected)}, nullptr};
  return table;
}

WXFieldOption::WXFieldOption(wxWindow* parent, int fieldId, RefObjOpt* option)
    : WXField(parent, option->GetName(), fieldId), mpOption(option) {
  BindVeskEvents(EventTable());
  wxArrayString choices;
  // Entries are added in the option's own order, so a position in the control is the option's
  // choice number; OnChoiceSelected relies on this when it passes GetSelection to SetChoice.
  for (int i = 0; i < option->GetNbChoice(); ++i)
    choices.Add(wxString::FromUTF8(option->GetChoiceName(i)));
  mpChoice = new wxChoice(this, ID_FIELD_CONTROL, wxDefaultPosition, wxDefaultSize, choices, 0);
  mpSizer->Add(mpChoice, 0, wxALIGN_CENTER, 0);
  Layout();
}

WXFieldOption::~WXFieldOption() { mpOption->WXNotifyDelete(); }

void WXFieldOption::VeskUpdate() {
  const int choice = mpOption->GetChoice();
  if (choice == mShownChoice.load()) return;
  mShownChoice = choice;
  mUIStale = true;
}

void WXFieldOption::UpdateUI() {
  if (!mUIStale.exchange(false)) return;
  mpChoice->SetSelection(mShownChoice.load());
}

void WXFieldOption::Revert() {
  mShownChoice = mPreviousChoice;
  mUIStale = true;
}

void WXFieldOption::OnChoiceSelected(wxCommandEvent&) {
  if (RefuseDuringRun(this)) {
    mpChoice->SetSelection(mShownChoice.load());
    return;
  }
  const int choice = mpChoice->GetSelection();
  // Picking the entry already shown stops here, so SetChoice is not called and the choice kept for
  // Revert survives.
  if (choice == mShownChoice.load()) return;
  mPreviousChoice = mShownChoice;
  // Set before SetChoice, so a VeskUpdate that follows finds the choice already shown and has
  // nothing to do.
  mShownChoice = choice;
  mpOption->SetChoice(choice);
}

// ---- WXRefinableObj -----------------------------------------------------

const VeskEventTable& WXRefinableObj::EventTable() {
  static const VeskEventTable table{
      {VeskEntry(wxEVT_MENU, ID_MENU_FIX_ALL, &WXRefinableObj::OnMenuFixAll),
       VeskEntry(wxEVT_MENU, ID_MENU_UNFIX_ALL, &WXRefinableObj::OnMenuUnfixAll),
       VeskEntry(wxEVT_MENU, ID_MENU_RANDOMIZE, &WXRefinableObj::OnMenuRandomize),
       VeskEntry(wxEVT_UPDATE_UI, ID_UPDATE_UI, &WXRefinableObj::OnUpdateUI)},
      nullptr};
  return table;
}

WXRefinableObj::WXRefinableObj(wxWindow* parent, RefinableObj* obj)
    : WXVeskObj(parent, wxHORIZONTAL, true), mpRefObj(obj) {
  BindVeskEvents(EventTable());
  mpNameField->SetLabel(obj->GetClassName());
  mpSizer->SetItemMinSize(mpNameField, mpNameField->GetSize());
  mpObjMenuBar = new WXVeskMenuBar(this, this);
  AddChild(mpObjMenuBar);
  for (int i = 0; i < obj->GetNbOption(); ++i) {
    // Through the option, so that it knows its field (and a field never
    // outlives its option).
    if (WXFieldOption* opaque = obj->GetOption(i).WXCreate(this))
      AddChild(FromOpaquePanel(opaque));
  }
  // Inside the constructor these calls reach this class's versions, not the overrides of a derived
  // panel, whose own members do not exist yet.
  VeskUpdate();
  Layout();
}

WXRefinableObj::~WXRefinableObj() { mpRefObj->WXNotifyDelete(); }

bool WXRefinableObj::Layout() {
  // The menu bar is sized first and its new size given to the sizer, which would otherwise go on
  // reserving the old one.
  mpObjMenuBar->Layout();
  mpSizer->SetItemMinSize(mpObjMenuBar, mpObjMenuBar->GetSize());
  return WXVeskObj::Layout();
}

void WXRefinableObj::VeskUpdate() {
  // Only the stamp is noted here. Making fields means creating windows, which belongs to the GUI
  // thread, so that waits for UpdateUI.
  mParListStamp = mpRefObj->GetParListClock().GetStamp();
  WXVeskObj::VeskUpdate();
  RequestUpdateUI();
}

void WXRefinableObj::UpdateUI() {
  // Done ahead of the base call, so that a field made again is already in mList by then. Panels
  // without parameter fields skip the test.
  if (!mParFields.empty() && mParListStamp.load() != mParFieldsStamp) RebuildParFields();
  mpNameField->SetValue(mpRefObj->GetName());
  mpNameField->UpdateUI();
  WXVeskObj::UpdateUI();
}

bool WXRefinableObj::OnChangeName(int fieldId) {
  if (fieldId != ID_NAME_FIELD) return false;
  mpRefObj->SetName(mpNameField->GetValue());
  return true;
}

void WXRefinableObj::OnMenuFixAll(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  mpRefObj->FixAllPars();
  VeskUpdate();
}

void WXRefinableObj::OnMenuUnfixAll(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  mpRefObj->FreeAllPars();
  VeskUpdate();
}

void WXRefinableObj::OnMenuRandomize(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  mpRefObj->RandomizeConfiguration();
  // The qualified call runs the base class's Print even where the object's class overrides it.
  mpRefObj->RefinableObj::Print();
  VeskUpdate();
}

void WXRefinableObj::DetachChild(WXVeskObjBasic* child) {
  WXVeskObj::DetachChild(child);
  // Only the pointer is cleared. The slot keeps its name and its place in the sizer, which
  // RebuildParFields needs to make the field again.
  for (ParFieldSlot& slot : mParFields)
    if (slot.field == child) slot.field = nullptr;
}

WXFieldRefPar* WXRefinableObj::MakeParField(ParFieldSlot& slot, RefinablePar& par) {
  WXFieldRefPar* field = nullptr;
  if (WXFieldRefPar* opaque = par.WXCreate(this))
    field = dynamic_cast<WXFieldRefPar*>(FromOpaquePanel(opaque));
  if (field == nullptr) return nullptr;
  slot.place->Add(field, 0, 0, 0);
  mList.Add(field);
  slot.field = field;
  // A new field holds no values yet, so it copies them now; its controls are written by a later
  // UpdateUI.
  field->VeskUpdate();
  return field;
}

WXFieldRefPar* WXRefinableObj::AddParField(const std::string& parName) {
  // GetPar reports an unknown name; no field is bound to nothing.
  RefinablePar* par = mpRefObj->GetPar(parName);
  if (par == nullptr) return nullptr;
  // Each field sits in a small sizer of its own that stays when the field goes. If the second of
  // three fields is lost and made again, it returns between the other two instead of at the end.
  auto* place = new wxBoxSizer(wxHORIZONTAL);
  mpSizer->Add(place, 0, 0, 0);
  mParFields.push_back(ParFieldSlot{parName, place, nullptr});
  // Both stamps are set to the present list, so the next UpdateUI does not rebuild unless the list
  // changes again.
  mParFieldsStamp = mpRefObj->GetParListClock().GetStamp();
  mParListStamp = mParFieldsStamp;
  return MakeParField(mParFields.back(), *par);
}

void WXRefinableObj::RebuildParFields() {
  // Taken before the work, so a list change noted meanwhile still differs from it and brings
  // another rebuild.
  mParFieldsStamp = mParListStamp.load();
  // A field whose parameter was deleted went with it (its slot is empty): it
  // is made again, in its place, for the new parameter of that name.
  for (ParFieldSlot& slot : mParFields) {
    if (slot.field != nullptr) continue;
    // Searched from the end, so the last of several parameters with the same name wins: with
    // matches at 2 and 5, the field is made for 5.
    for (long i = mpRefObj->GetNbPar() - 1; i >= 0; --i) {
      RefinablePar& par = mpRefObj->GetParByIndex(i);
      if (par.GetName() != slot.name) continue;
      MakeParField(slot, par);
      break;
    }
  }
  // Also closes the gap of a field that is not made again.
  Layout();
}

// ---- Hooks --------------------------------------------------------------

void InstallRefinableFieldHooks() {
  RefinableParFieldHooks::create = [](wxWindow* parent, RefinablePar& par) -> WXFieldRefPar* {
    // The pointer leaves in its opaque form; MakeParField turns it back with FromOpaquePanel
    // before using it as a window, and the two conversions have to stay paired.
    return ToOpaquePanel<WXFieldRefPar>(new WXFieldRefPar(parent, par.GetName(), &par, 50, true, true));
  };
  InstallPanelCallHooks<RefinablePar, WXFieldRefPar>();
  RefObjOptFieldHooks::create = [](wxWindow* parent, RefObjOpt& opt) -> WXFieldOption* {
    return ToOpaquePanel<WXFieldOption>(new WXFieldOption(parent, -1, &opt));
  };
  InstallPanelCallHooks<RefObjOpt, WXFieldOption>();
}

void RemoveRefinableFieldHooks() {
  RemovePanelHooks<RefinablePar, WXFieldRefPar>();
  RemovePanelHooks<RefObjOpt, WXFieldOption>();
}

}  // namespace Varnex
