#ifndef VARNEX_GUI_WXVESKOBJ_H
#define VARNEX_GUI_WXVESKOBJ_H
// The base of every panel and field (WXVeskObjBasic), the list in which a
// panel keeps its children, the event tables of the panels, the update
// protocol between a worker thread and the GUI thread, the collapsible
// object panel (WXVeskObj) and its menu row (WXVeskMenuBar).
//
// Library to screen: VeskUpdate copies library values into the panel's own
// copies (any thread, under the copy's lock, never a control); UpdateUI
// writes the copies into the controls (GUI thread only). A panel updated
// from another thread queues one ID_UPDATE_UI event to itself; at most one is
// queued per panel at a time.
//
// Screen to library: the one field holding typed but unvalidated text is
// gPendingInputField; WXVeskValidateAllUserInput validates it. Every command
// bound through a panel's event table validates it first.
#include <wx/wx.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/VeskVector.h"
#include "gui/PanelIds.h"

namespace Varnex {

class WXVeskObjBasic;
class WXField;
class WXFieldName;
class WXVeskObj;
class RefinablePar;

// ---- Event tables ---------------------------------------------------------
// A panel class's table lists (event type, identifier, last identifier,
// handler) and names the table in which the search continues (or none). A
// panel binds exactly the entries of its most-derived class's table and of
// the tables that one continues in; an entry of a nearer table hides an
// entry of a farther one for the same event and identifier.
struct VeskEventEntry {
  wxEventType type;
  int id;
  int lastId;
  std::function<void(wxWindow&, wxEvent&)> handler;
};

struct VeskEventTable {
  std::vector<VeskEventEntry> entries;
  const VeskEventTable* base = nullptr;
};

template <class C, class E>
VeskEventEntry VeskEntry(const wxEventTypeTag<E>& type, int id, void (C::*handler)(E&),
                         int lastId = wxID_ANY) {
  return {type, id, lastId,
          [handler](wxWindow& w, wxEvent& e) { (static_cast<C&>(w).*handler)(static_cast<E&>(e)); }};
}

// Runs a command of the GUI: validates the pending input first when asked,
// and catches everything it throws; a failure is shown in a message box
// (parent: the window whose command failed) and the program goes on.
void RunVeskCommand(wxWindow* parent, const std::function<void()>& command, bool validateFirst);

// Refused input: a message box captioned "Whooops" with an OK button.
void ShowWhooops(wxWindow* parent, const std::string& text);

// After a typed value was stored in a parameter: when its limits clamped it,
// says so in the status bar ("limited to 1.120 by its limits 1.057-1.120;
// right-click the label to change them"). Human units.
void NoteClampedByLimits(const RefinablePar& par, float typed);

// Every handler of the update event (the panels' and the main window's)
// calls this before UpdateUI: it clears the queued flag of the panel that
// posted the event, so that panel queues again at its next update.
void ConsumeQueuedUpdate(wxEvent& event);

// ---- The base of panels and fields -----------------------------------------
class WXVeskObjBasic : public wxWindow {
 public:
  explicit WXVeskObjBasic(wxWindow* parent);
  ~WXVeskObjBasic() override;

  // Copies the library values into the object's copies; any thread.
  virtual void VeskUpdate() = 0;
  // Writes the copies into the controls; GUI thread only.
  virtual void UpdateUI() = 0;

  // The handler of ID_UPDATE_UI for the tables that map it.
  void OnUpdateUI(wxUpdateUIEvent& event);

 protected:
  // Binds the given table (and the tables it continues in), replacing what
  // a base class's constructor bound. Handlers run through RunVeskCommand;
  // menu and button commands validate the pending input first.
  void BindVeskEvents(const VeskEventTable& table);
  // The end of a VeskUpdate that may run outside the GUI thread: UpdateUI at
  // once in the GUI thread, else queue the update event unless one is queued.
  void RequestUpdateUI();

  wxWindow* mpParentWindow;
  std::atomic<bool> mUIStale{true};

 private:
  friend void ConsumeQueuedUpdate(wxEvent& event);
  struct BoundHandler;
  std::vector<std::unique_ptr<BoundHandler>> mBoundHandlers;
  std::atomic<bool> mUpdateQueued{false};
};

// ---- The children of a panel ------------------------------------------------
// A growable array that does not own its members (the toolkit destroys them
// as child windows).
class WXVeskObjBasicList {
 public:
  WXVeskObjBasicList();
  WXVeskObjBasicList(const WXVeskObjBasicList&) = delete;
  WXVeskObjBasicList& operator=(const WXVeskObjBasicList&) = delete;

  unsigned GetNb() const { return mNbItem; }
  int GetCapacity() const { return mMaxNbItem; }
  void Add(WXVeskObjBasic* obj);
  // Removes one member; the last member takes its place. A pointer that is
  // not a member prints the message and the members, and throws int 0.
  void Remove(WXVeskObjBasic* obj);
  // The i-th member; i out of range prints the message and throws int 0.
  WXVeskObjBasic* Get(unsigned i) const;
  void VeskUpdate();
  void UpdateUI();

 private:
  unsigned mNbItem;
  int mMaxNbItem;
  std::unique_ptr<WXVeskObjBasic*[]> mpItems;
};

// The field whose control holds typed text not yet validated (GUI thread).
extern WXField* gPendingInputField;
// Validates the pending field, if any; the pointer is cleared first.
void WXVeskValidateAllUserInput();

// ---- Fields -------------------------------------------------------------
// A labelled row that edits one value.
class WXField : public WXVeskObjBasic {
 public:
  WXField(wxWindow* parent, const std::string& label, int fieldId);
  // A field destroyed while pending is no longer pending.
  ~WXField() override;

  bool Layout() override;
  using wxWindow::SetLabel;
  void SetLabel(const std::string& label);
  bool SetForegroundColour(const wxColour& colour) override;
  int GetFieldId() const { return mFieldId; }

  // Back to the value held before the last change.
  virtual void Revert() = 0;
  // Reads the control's text into the library.
  virtual void ValidateUserInput() = 0;

 protected:
  // A text control of this field (id ID_FIELD_CONTROL), added to the row.
  wxTextCtrl* AddTextCtrl(int width, long style, const wxValidator& validator,
                          const std::string& text);
  // Typing: unless the field is writing its control, it becomes the pending
  // field (validating another pending field first).
  void NoteTyping(bool isWritingUI);
  // During an optimisation run: shows the refusal, makes the control show
  // the stored value again and returns true (the validation then stops).
  bool RefuseEditDuringRun();
  // Writes text into the control with the writing flag set.
  void WriteControl(wxTextCtrl* ctrl, const std::string& text, bool& writingFlag);

  wxBoxSizer* mpSizer;
  wxStaticText* mpLabel;
  int mFieldId;
};

// A field bound to a library string.
class WXFieldString : public WXField {
 public:
  WXFieldString(wxWindow* parent, std::string& bound, int fieldId, int width, bool editable = true);
  void VeskUpdate() override;
  void UpdateUI() override;
  void Revert() override;
  void ValidateUserInput() override;
  void SetValue(const std::string& value);
  wxTextCtrl* GetTextCtrl() const { return mpTextCtrl; }
  void OnEnter(wxCommandEvent&);
  void OnText(wxCommandEvent&);

 private:
  std::string* mpBoundString;
  std::string mShownString;
  wxTextCtrl* mpTextCtrl;
  std::string mPreviousString;
  bool mIsWritingUI = false;
  mutable wxMutex mCopyLock;
};

// The name of the panel that owns it.
class WXFieldName : public WXField {
 public:
  WXFieldName(wxWindow* parent, const std::string& label, WXVeskObj* owner, int fieldId, int width,
              bool editable = true);
  void VeskUpdate() override {}
  void UpdateUI() override;
  void Revert() override;
  void ValidateUserInput() override;
  void SetValue(const std::string& name);
  std::string GetValue() const;
  wxTextCtrl* GetTextCtrl() const { return mpTextCtrl; }
  void OnEnter(wxCommandEvent&);
  void OnText(wxCommandEvent&);

 private:
  WXVeskObj* mpOwner;
  std::string mShownName;
  wxTextCtrl* mpTextCtrl;
  std::string mPreviousName;
  bool mIsWritingUI = false;
};

// A numeric text control.
class WXFieldParBase : public WXField {
 public:
  WXFieldParBase(wxWindow* parent, const std::string& label, int fieldId, int width);
  void ValidateUserInput() override;
  virtual void ReadNewValue() = 0;
  wxTextCtrl* GetTextCtrl() const { return mpTextCtrl; }
  void OnEnter(wxCommandEvent&);
  void OnText(wxCommandEvent&);

 protected:
  wxTextCtrl* mpTextCtrl;
  bool mIsWritingUI = false;
};

// A number of a library object (T is float or long). An optional action runs
// after every write of the bound variable, for owners that must click a
// clock when a plain member changes.
template <class T>
class WXFieldPar : public WXFieldParBase {
 public:
  WXFieldPar(wxWindow* parent, const std::string& label, int fieldId, T* value, int width,
             std::function<void()> afterWrite = {});
  void VeskUpdate() override;
  void UpdateUI() override;
  void Revert() override;
  // Reads the text (prefix rule) into the bound variable and shows the
  // stored value; a refused text leaves the variable and shows it again.
  void ReadNewValue() override;
  void SetDisplayScale(T scale);

 private:
  T* mpBoundValue;
  T mShownValue;
  T mPreviousValue;
  T mDisplayScale;
  std::function<void()> mAfterWrite;
  mutable wxMutex mCopyLock;
};

// A button showing the name of an object chosen through the owner; its
// BUTTON event (id = field id) travels to the owner.
class WXFieldChoice : public WXField {
 public:
  WXFieldChoice(wxWindow* parent, int fieldId, const std::string& label, int width);
  void VeskUpdate() override {}
  void UpdateUI() override {}
  void Revert() override {}
  void ValidateUserInput() override {}
  bool Layout() override;
  void SetValue(const std::string& name);
  wxButton* GetButton() const { return mpButton; }

 private:
  wxButton* mpButton = nullptr;
};

// ---- The object panel ---------------------------------------------------
class WXVeskObj : public WXVeskObjBasic {
 public:
  WXVeskObj(wxWindow* parent, int orientation = wxHORIZONTAL, bool withName = true);
  void VeskUpdate() override;
  void UpdateUI() override;
  // Sizes the column to its children, the panel to its column and the
  // parent's item to the panel, then lays out the parent (which, when it is
  // a panel, does the same one level up). A call made while this panel is
  // already laying out, and every size event, only lay out the panel's own
  // sizer, so a change climbs the tree once.
  bool Layout() override;
  // A name field owned by the panel was validated; true when handled.
  virtual bool OnChangeName(int fieldId) = 0;
  void OnCollapseButton(wxCommandEvent&);
  // Takes a child out of the child list and the column, before it is
  // destroyed; nothing for a window that is not a child.
  virtual void DetachChild(WXVeskObjBasic* child);

  WXFieldName* GetNameField() const { return mpNameField; }
  const WXVeskObjBasicList& GetChildren() const { return mList; }
  static const VeskEventTable& EventTable();

 protected:
  // Adds a child: into the column, then into the child list.
  void AddChild(WXVeskObjBasic* child);

  wxBoxSizer* mpTopSizer;
  wxBoxSizer* mpSizer;
  WXFieldName* mpNameField;
  bool mIsExpanded;
  WXVeskObjBasicList mList;
  wxButton* mpCollapseButton;

 private:
  bool mIsLayingOut = false;
};

// The layout of a one-line row (molecule, Z-matrix and texture-phase rows):
// each window of the row's sizer keeps its current size as its minimum, the
// row fits its sizer, its place in the parent's sizer (searched through the
// nested sizers; a row not yet placed is not found) takes the row's size,
// and the parent fits and lays out. With a guard, a call made while the row
// lays out (the parent's layout comes back down) only lays out the row's
// own sizer.
bool LayoutVeskRow(wxWindow& row, wxSizer& sizer, bool* isLayingOut = nullptr);

// Destroys a panel or field at once (GUI thread), first taking it out of the
// child list of the panel that holds it, so that no list keeps a dead pointer.
void DestroyVeskChild(WXVeskObjBasic* child);

// ---- The menu row of a panel ---------------------------------------------
class WXVeskMenuBar : public WXVeskObjBasic {
 public:
  WXVeskMenuBar(wxWindow* parent, WXVeskObj* owner);
  ~WXVeskMenuBar() override;
  void VeskUpdate() override {}
  void UpdateUI() override {}
  bool Layout() override;

  void AddMenu(const std::string& title, int menuKey);
  wxMenu* GetMenu(int menuKey) const;
  void AddMenuItem(int menuKey, int id, const std::string& text, const std::string& help = "",
                   bool checkable = false);
  void OnPopupMenu(wxCommandEvent& event);

  int GetNbMenu() const { return mNbMenu; }
  wxMenu* GetMenuAt(int i) const;
  wxButton* GetButtonAt(int i) const;

  // The 16 identifiers of menu-bar buttons (drawn at first use).
  static const std::array<int, 16>& ButtonIds();
  static const VeskEventTable& EventTable();

  // How a menu is popped up at a point of a window (the bars' menus, the
  // parameter fields' limits menu). Tests replace it to see which menu opens
  // where; returns the previous function.
  using PopupFunction = std::function<void(wxWindow& bar, wxMenu& menu, const wxPoint& pos)>;
  static PopupFunction SetPopupFunction(PopupFunction f);
  static void Popup(wxWindow& window, wxMenu& menu, const wxPoint& pos);

  static constexpr int kMaxNbMenu = 16;

 private:
  wxBoxSizer* mpSizer;
  VeskVector<int> mMenuKeys;  // bound-checked
  int mNbMenu;
  int mMaxNbMenu;
  wxMenu* mpMenus[kMaxNbMenu];
  wxButton* mpButtons[kMaxNbMenu];
};

}  // namespace Varnex

#endif
