/*
 * Implements the labelled edit fields the panels are built from: text, names, numbers and a choice
 * button. String and number fields keep a shown copy beside the bound program value: VeskUpdate
 * compares the two and marks the control stale, and UpdateUI then rewrites the control on the GUI
 * thread. Input goes the other way: the first keystroke registers the field as the pending one,
 * and validation later reads the control, stores the value and runs the owner's callback. During a
 * run, validation refuses the edit and puts the old text back. mCopyLock guards the copies,
 * because VeskUpdate may be called from the worker thread.
 */
#include <wx/valtext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "core/RefinableObj.h"
#include "gui/FieldText.h"
#include "gui/GuiRunState.h"
#include "gui/wxVeskObj.h"

namespace Varnex {

namespace {

// The tables of the three text fields: Return and typing in the control.
template <class F>
const VeskEventTable& TextFieldTable() {
  // One table per field class, built at first use and shared by its instances. It matches on
  // ID_FIELD_CONTROL, so it relies on AddTextCtrl giving that id to the control.
  static const VeskEventTable table{{VeskEntry(wxEVT_TEXT_ENTER, ID_FIELD_CONTROL, &F::OnEnter),
                                     VeskEntry(wxEVT_TEXT, ID_FIELD_CONTROL, &F::OnText)},
                                    nullptr};
  return table;
}

// Keystrokes a number field lets through. wxFILTER_NUMERIC would also pass
// 'e', 'E' and '+'.
wxTextValidator NumericValidator() {
  // Returning a local is fine here: the text control clones the validator it is given.
  wxTextValidator v(wxFILTER_INCLUDE_CHAR_LIST);
  v.SetCharIncludes(kNumericFieldChars);
  return v;
}

std::string ToUTF8(const wxString& s) { return s.utf8_string(); }

}  // namespace

// ---- The clamp message ---------------------------------------------------

namespace {

// Three decimals, as the limits are usually typed; more when three would
// show a different number.
std::string LimitText(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  // The tolerance is absolute below 1 and relative above. 1.5 stays "1.500"; 0.0005 would read
  // "0.001", off by 0.0005, so it is printed again as "0.0005".
  if (std::fabs(std::strtod(text, nullptr) - v) > 1e-6 * std::max(1.f, std::fabs(v)))
    std::snprintf(text, sizeof text, "%.7g", v);
  return text;
}

}  // namespace

// Call this after the parameter has been set: the message quotes the value it holds now, while
// typed serves only to decide whether a limit was crossed. Both are in human units.
void NoteClampedByLimits(const RefinablePar& par, float typed) {
  if (!par.IsLimited()) return;
  // A negative human scale turns the limits round.
  const float low = std::min(par.GetHumanMin(), par.GetHumanMax());
  // With a human minimum of 2 and maximum of -2, low becomes -2 and high 2, so a typed 1 counts as
  // inside.
  const float high = std::max(par.GetHumanMin(), par.GetHumanMax());
  if (typed >= low && typed <= high) return;
  InformUserHook.load()(par.GetName() + ": limited to " + LimitText(par.GetHumanValue()) +
                        " by its limits " + LimitText(low) + "-" + LimitText(high) +
                        "; right-click the label to change them");
}

// ---- WXField ------------------------------------------------------------

WXField::WXField(wxWindow* parent, const std::string& label, int fieldId)
    : WXVeskObjBasic(parent), mFieldId(fieldId) {
  // A size event lays out only the field's sizer. Through Layout it would
  // take the sizes of controls that the previous, smaller layout squeezed
  // as their minimum (a choice button kept at zero width).
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) { wxWindow::Layout(); });
  mpSizer = new wxBoxSizer(wxHORIZONTAL);
  mpLabel = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(label));
  mpSizer->Add(mpLabel, 0, wxALIGN_CENTER, 0);
  SetSizer(mpSizer);
  Layout();
}

// Without this, the global pointer would outlive the field, and the next validation or keystroke
// would work with a destroyed object.
WXField::~WXField() {
  if (gPendingInputField == this) gPendingInputField = nullptr;
}

// Fit resizes the window to what the sizer needs. The size event this causes reaches the handler
// bound in the constructor, which calls only wxWindow::Layout, so it does not come back here.
bool WXField::Layout() {
  mpSizer->Layout();
  mpSizer->Fit(this);
  return wxWindow::Layout();
}

void WXField::SetLabel(const std::string& label) {
  mpLabel->SetLabel(wxString::FromUTF8(label));
  // The sizer still holds the old label's minimum size; without this a longer label would be cut
  // off or run into the control.
  mpSizer->SetItemMinSize(mpLabel, mpLabel->GetSize());
  Layout();
}

bool WXField::SetForegroundColour(const wxColour& colour) {
  mpLabel->SetForegroundColour(colour);
  return wxWindow::SetForegroundColour(colour);
}

wxTextCtrl* WXField::AddTextCtrl(int width, long style, const wxValidator& validator,
                                 const std::string& text) {
  auto* ctrl = new wxTextCtrl(this, ID_FIELD_CONTROL, wxString::FromUTF8(text), wxDefaultPosition,
                              wxSize(width, -1), style, validator);
  mpSizer->Add(ctrl, 0, wxALIGN_CENTER, 0);
  Layout();
  return ctrl;
}

// Only one field is pending at a time. When typing moves from field A to field B, the first
// keystroke in B validates while A is still registered, and only then does B take its place; in
// the other order A's text would go unread. Further keystrokes in B return at once.
void WXField::NoteTyping(bool isWritingUI) {
  if (isWritingUI || gPendingInputField == this) return;
  WXVeskValidateAllUserInput();
  gPendingInputField = this;
}

// Returns true when the edit was refused. The stale mark must come before UpdateUI, which
// otherwise returns early and leaves the typed text standing as if it had been taken.
bool WXField::RefuseEditDuringRun() {
  if (!RefuseDuringRun(this)) return false;
  mUIStale = true;
  UpdateUI();
  return true;
}

// SetValue sends a wxEVT_TEXT just as typing does. The flag is up while that event is handled, so
// NoteTyping does not mistake a program update for user input.
void WXField::WriteControl(wxTextCtrl* ctrl, const std::string& text, bool& writingFlag) {
  writingFlag = true;
  ctrl->SetValue(wxString::FromUTF8(text));
  writingFlag = false;
}

// ---- WXFieldString ------------------------------------------------------

WXFieldString::WXFieldString(wxWindow* parent, std::string& bound, int fieldId, int width,
                             bool editable)
    : WXField(parent, "", fieldId), mpBoundString(&bound), mShownString(bound) {
  BindVeskEvents(TextFieldTable<WXFieldString>());
  // A read-only control does not ask for Return, so OnEnter is not reached from it.
  mpTextCtrl = AddTextCtrl(width, editable ? wxTE_PROCESS_ENTER : wxTE_READONLY,
                           wxTextValidator(wxFILTER_ASCII), bound);
}

void WXFieldString::VeskUpdate() {
  bool changed = false;
  {
    wxMutexLocker lock(mCopyLock);
    if (*mpBoundString != mShownString) {
      mPreviousString = mShownString;
      mShownString = *mpBoundString;
      mUIStale = true;
      changed = true;
    }
  }
  // UpdateUI takes mCopyLock itself, so it is called after the scope above has released it. On a
  // worker thread the stale mark stays for the next UpdateUI on the GUI thread.
  if (changed && wxThread::IsMain()) UpdateUI();
}

void WXFieldString::UpdateUI() {
  if (!mUIStale) return;
  std::string text;
  {
    wxMutexLocker lock(mCopyLock);
    text = mShownString;
    mUIStale = false;
  }
  // Written outside the lock, since setting the text runs event handlers.
  WriteControl(mpTextCtrl, text, mIsWritingUI);
}

void WXFieldString::Revert() {
  wxMutexLocker lock(mCopyLock);
  mShownString = mPreviousString;
  mUIStale = true;
}

void WXFieldString::ValidateUserInput() {
  if (RefuseEditDuringRun()) return;
  wxMutexLocker lock(mCopyLock);
  mPreviousString = mShownString;
  mShownString = ToUTF8(mpTextCtrl->GetValue());
  *mpBoundString = mShownString;
}

void WXFieldString::SetValue(const std::string& value) {
  wxMutexLocker lock(mCopyLock);
  if (value == mShownString) return;
  mShownString = value;
  mUIStale = true;
}

void WXFieldString::OnEnter(wxCommandEvent&) { WXVeskValidateAllUserInput(); }
void WXFieldString::OnText(wxCommandEvent&) { NoteTyping(mIsWritingUI); }

// ---- WXFieldName --------------------------------------------------------

WXFieldName::WXFieldName(wxWindow* parent, const std::string& label, WXVeskObj* owner, int fieldId,
                         int width, bool editable)
    : WXField(parent, label, fieldId), mpOwner(owner) {
  BindVeskEvents(TextFieldTable<WXFieldName>());
  mpTextCtrl = AddTextCtrl(width, editable ? wxTE_PROCESS_ENTER : wxTE_READONLY,
                           wxTextValidator(wxFILTER_ASCII), "");
}

void WXFieldName::UpdateUI() {
  if (!mUIStale) return;
  mUIStale = false;
  WriteControl(mpTextCtrl, mShownName, mIsWritingUI);
}

void WXFieldName::Revert() {
  mShownName = mPreviousName;
  mUIStale = true;
}

// This field has no bound string: the new name must be in mShownName before OnChangeName, because
// the owner fetches it back through GetValue.
void WXFieldName::ValidateUserInput() {
  if (RefuseEditDuringRun()) return;
  mPreviousName = mShownName;
  mShownName = ToUTF8(mpTextCtrl->GetValue());
  mpOwner->OnChangeName(mFieldId);
}

void WXFieldName::SetValue(const std::string& name) {
  // An unchanged name leaves the stale mark alone, so repeated updates do not rewrite the control.
  if (name == mShownName) return;
  mShownName = name;
  mUIStale = true;
}

std::string WXFieldName::GetValue() const { return mShownName; }

void WXFieldName::OnEnter(wxCommandEvent&) { WXVeskValidateAllUserInput(); }
void WXFieldName::OnText(wxCommandEvent&) { NoteTyping(mIsWritingUI); }

// ---- Number fields ------------------------------------------------------

WXFieldParBase::WXFieldParBase(wxWindow* parent, const std::string& label, int fieldId, int width)
    : WXField(parent, label, fieldId) {
  // Bound for the base class, so the float and long fields share one table; the typed part is
  // reached through ReadNewValue.
  BindVeskEvents(TextFieldTable<WXFieldParBase>());
  mpTextCtrl = AddTextCtrl(width, wxTE_PROCESS_ENTER, NumericValidator(), "");
}

void WXFieldParBase::ValidateUserInput() {
  if (RefuseEditDuringRun()) return;
  ReadNewValue();
}
void WXFieldParBase::OnEnter(wxCommandEvent&) { WXVeskValidateAllUserInput(); }
void WXFieldParBase::OnText(wxCommandEvent&) { NoteTyping(mIsWritingUI); }

namespace {

// Equal, or both NaN (shown as "n/a": a figure not available).
template <class T>
bool SameShown(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    // NaN never equals itself, so a plain comparison would report a change, and rewrite the
    // control, at every update of a figure that is not available.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  }
  return a == b;
}

// These overloads let the template below pick the real or the integer conversion by its value
// type.
bool ReadField(const std::string& text, float scale, float& out) {
  return ReadFieldReal(text, scale, out);
}
bool ReadField(const std::string& text, long scale, long& out) {
  return ReadFieldLong(text, scale, out);
}
std::string FormatField(float v, float scale) { return FormatFieldReal(v, scale); }
std::string FormatField(long v, long scale) { return FormatFieldLong(v, scale); }

}  // namespace

template <class T>
WXFieldPar<T>::WXFieldPar(wxWindow* parent, const std::string& label, int fieldId, T* value,
                          int width, std::function<void()> afterWrite)
    : WXFieldParBase(parent, label, fieldId, width),
      mpBoundValue(value),
      mShownValue(*value),
      mPreviousValue(*value),
      mDisplayScale(1),
      mAfterWrite(std::move(afterWrite)) {
  VeskUpdate();
}

template <class T>
void WXFieldPar<T>::VeskUpdate() {
  bool changed = false;
  {
    wxMutexLocker lock(mCopyLock);
    const T v = *mpBoundValue;
    if (!SameShown(v, mShownValue)) {
      // The previous value follows program changes too: when a bound counter goes from 1000 to
      // 990, Revert would bring back 1000.
      mPreviousValue = mShownValue;
      mShownValue = v;
      mUIStale = true;
      changed = true;
    }
  }
  if (changed && wxThread::IsMain()) UpdateUI();
}

template <class T>
void WXFieldPar<T>::UpdateUI() {
  if (!mUIStale) return;
  std::string text;
  {
    wxMutexLocker lock(mCopyLock);
    text = FormatField(mShownValue, mDisplayScale);
    mUIStale = false;
  }
  WriteControl(mpTextCtrl, text, mIsWritingUI);
}

// Unlike an update, this writes into the bound value, so the callback must run as after typing.
// mPreviousValue is kept, hence a second Revert gives the same value again.
template <class T>
void WXFieldPar<T>::Revert() {
  {
    wxMutexLocker lock(mCopyLock);
    *mpBoundValue = mPreviousValue;
    mShownValue = mPreviousValue;
    mUIStale = true;
  }
  if (mAfterWrite) mAfterWrite();
  if (wxThread::IsMain()) UpdateUI();
}

template <class T>
void WXFieldPar<T>::ReadNewValue() {
  T v{};
  const bool accepted = ReadField(ToUTF8(mpTextCtrl->GetValue()), mDisplayScale, v);
  {
    wxMutexLocker lock(mCopyLock);
    if (accepted) {
      // With 100 stored and 50 typed, the previous value becomes 100 and the bound and shown
      // values 50. A refused text changes neither the previous nor the bound value.
      mPreviousValue = *mpBoundValue;
      *mpBoundValue = v;
    }
    // Show what is stored, also when the text was refused or reads
    // differently from how it was typed.
    mShownValue = *mpBoundValue;
    // Marked stale even if the number is unchanged: the control holds the user's text, which a
    // comparison of values in VeskUpdate would not notice.
    mUIStale = true;
  }
  // Called with the lock released, so the callback may update this field. UpdateUI comes last and
  // shows whatever the copy holds by then.
  if (accepted && mAfterWrite) mAfterWrite();
  UpdateUI();
}

template <class T>
void WXFieldPar<T>::SetDisplayScale(T scale) {
  wxMutexLocker lock(mCopyLock);
  mDisplayScale = scale;
  // The stored value does not change with the scale, so VeskUpdate would see no difference; the
  // mark makes the next UpdateUI format the text again.
  mUIStale = true;
}

// The member templates are defined in this source file, so each value type needs a line here, and
// ReadField and FormatField overloads, or it will not build.
template class WXFieldPar<float>;
template class WXFieldPar<long>;

// ---- WXFieldChoice ------------------------------------------------------

WXFieldChoice::WXFieldChoice(wxWindow* parent, int fieldId, const std::string& label, int width)
    : WXField(parent, label, fieldId) {
  // The button carries the field's own id, not ID_FIELD_CONTROL, so a click travels up to the
  // owning panel and can be matched there by that id.
  mpButton = new wxButton(this, fieldId, wxString::FromUTF8(label), wxDefaultPosition,
                          wxSize(width, -1));
  mpSizer->Add(mpButton, 0, wxALIGN_CENTER, 0);
  Layout();
}

bool WXFieldChoice::Layout() {
  // Pins the button at its present size before the sizer runs. The null check covers a layout that
  // happens before the button is made.
  if (mpButton != nullptr) mpSizer->SetItemMinSize(mpButton, mpButton->GetSize());
  return WXField::Layout();
}

void WXFieldChoice::SetValue(const std::string& name) { mpButton->SetLabel(wxString::FromUTF8(name)); }

}  // namespace Varnex
