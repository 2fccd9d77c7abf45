/*
 * Gives panels their common behaviour: event tables bound at run time, commands whose exceptions
 * end in a message box, lists of child panels, and a layout that climbs from a changed panel to
 * its page. An event goes through a bound handler, which first takes over pending input for menu
 * and button commands, then runs the table's method, then refreshes dependent displays if
 * something may have changed. Worker threads ask for a refresh through a queued event, with at
 * most one waiting per panel. The menu bar keeps its menus, buttons and keys in parallel by index.
 */
#include "gui/wxVeskObj.h"

#include "gui/GuiRunState.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <utility>

#include "core/VarnexException.h"

namespace Varnex {

// ---- Commands and event tables ------------------------------------------

namespace {

void ShowCommandError(wxWindow* parent, const std::string& what) {
  wxMessageBox(wxString::FromUTF8(what), wxString::FromUTF8("Drel: the command failed"),
               wxOK | wxICON_ERROR, parent);
}

}  // namespace

void ShowWhooops(wxWindow* parent, const std::string& text) {
  wxMessageDialog dialog(parent, wxString::FromUTF8(text), "Whooops", wxOK | wxICON_EXCLAMATION);
  dialog.ShowModal();
}

// Validation is inside the try block, so input that throws is reported like a failed command and
// the command itself does not run.
void RunVeskCommand(wxWindow* parent, const std::function<void()>& command, bool validateFirst) {
  try {
    if (validateFirst) WXVeskValidateAllUserInput();
    command();
  } catch (...) {
    ShowCommandError(parent, "The command failed: " + DescribeCurrentException());
  }
}

// The flag is cleared before the panel is refreshed. A request made by a worker during the refresh
// then queues a new event; clearing it afterwards could lose that change.
void ConsumeQueuedUpdate(wxEvent& event) {
  if (auto* poster = dynamic_cast<WXVeskObjBasic*>(event.GetEventObject()))
    poster->mUpdateQueued.store(false);
}

// One bound entry. Its address identifies it to Unbind, so it lives on the
// heap for as long as it is bound.
struct WXVeskObjBasic::BoundHandler {
  WXVeskObjBasic* self;
  VeskEventEntry entry;
  void operator()(wxEvent& event) const {
    const bool isCommand = entry.type == wxEVT_MENU || entry.type == wxEVT_BUTTON;
    // Editing events count as changes but do not trigger validation first; only menu and button
    // commands do that.
    const bool mayChange = isCommand || entry.type == wxEVT_TEXT_ENTER ||
                           entry.type == wxEVT_CHECKBOX || entry.type == wxEVT_CHOICE;
    const unsigned long validated = gValidationCount;
    RunVeskCommand(self, [this, &event] { entry.handler(*self, event); }, isCommand);
    // The second test catches other events whose handler took over pending input on the way: the
    // counter then differs from the value read before the call.
    if (mayChange || validated != gValidationCount) RefreshAfterGuiChange();
  }
};

namespace {
std::function<void()> gAfterGuiChange;
}

void SetAfterGuiChangeHook(std::function<void()> hook) { gAfterGuiChange = std::move(hook); }

// A call that comes while the hook is running, or during a run, is dropped and not queued. The
// flag stops a hook that itself causes a change from recursing, and the catch makes sure the flag
// is reset.
void RefreshAfterGuiChange() {
  static bool refreshing = false;
  if (refreshing || !gAfterGuiChange || GuiRunIsActive()) return;
  refreshing = true;
  try {
    gAfterGuiChange();
  } catch (...) {
    // A figure that cannot be computed now is computed at the next change.
  }
  refreshing = false;
}

// It can be called again on the same panel: WXVeskObj binds its own table in its constructor, and
// a derived class can then bind a table that has it as base. The first loop removes the earlier
// bindings so that no event is handled twice.
void WXVeskObjBasic::BindVeskEvents(const VeskEventTable& table) {
  for (const auto& b : mBoundHandlers)
    Unbind(wxEventTypeTag<wxEvent>(b->entry.type), *b, b->entry.id, b->entry.lastId);
  mBoundHandlers.clear();
  auto hidden = [this](const VeskEventEntry& e) {
    for (const auto& b : mBoundHandlers)
      if (b->entry.type == e.type && b->entry.id == e.id && b->entry.lastId == e.lastId) return true;
    return false;
  };
  // The walk goes from the derived table to its bases, so the entry met first wins and a base
  // entry with the same type and identifiers is skipped. Ranges that merely overlap are not
  // treated as equal.
  for (const VeskEventTable* t = &table; t != nullptr; t = t->base) {
    for (const VeskEventEntry& e : t->entries) {
      if (hidden(e)) continue;
      mBoundHandlers.push_back(std::make_unique<BoundHandler>(BoundHandler{this, e}));
      const BoundHandler& b = *mBoundHandlers.back();
      Bind(wxEventTypeTag<wxEvent>(e.type), b, e.id, e.lastId);
    }
  }
}

// ---- WXVeskObjBasic -----------------------------------------------------

WXVeskObjBasic::WXVeskObjBasic(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0), mpParentWindow(parent) {}

WXVeskObjBasic::~WXVeskObjBasic() = default;

void WXVeskObjBasic::OnUpdateUI(wxUpdateUIEvent& event) {
  ConsumeQueuedUpdate(event);
  UpdateUI();
}

// The GUI thread refreshes at once. From another thread the exchange sets the flag and tells
// whether it was already set, so a burst of requests leaves one event in the queue. wxQueueEvent
// takes ownership of the event, which is why it is created on the heap.
void WXVeskObjBasic::RequestUpdateUI() {
  if (wxThread::IsMain()) {
    UpdateUI();
    return;
  }
  if (mUpdateQueued.exchange(true)) return;
  auto* event = new wxUpdateUIEvent(ID_UPDATE_UI);
  event->SetEventObject(this);
  wxQueueEvent(this, event);
}

// ---- WXVeskObjBasicList -------------------------------------------------

WXVeskObjBasicList::WXVeskObjBasicList()
    : mNbItem(0), mMaxNbItem(32), mpItems(new WXVeskObjBasic*[32]) {}

// The array grows by 16 when full: the 33rd panel moves the first 32 into an array of 48. The list
// holds plain pointers and does not own the panels.
void WXVeskObjBasicList::Add(WXVeskObjBasic* obj) {
  if (static_cast<int>(mNbItem) == mMaxNbItem) {
    std::unique_ptr<WXVeskObjBasic*[]> bigger(new WXVeskObjBasic*[mMaxNbItem + 16]);
    for (unsigned i = 0; i < mNbItem; ++i) bigger[i] = mpItems[i];
    mpItems = std::move(bigger);
    mMaxNbItem += 16;
  }
  mpItems[mNbItem++] = obj;
}

void WXVeskObjBasicList::Remove(WXVeskObjBasic* obj) {
  for (unsigned i = 0; i < mNbItem; ++i) {
    if (mpItems[i] != obj) continue;
    // The last entry fills the gap, so the order is not kept: removing B from A, B, C, D leaves A,
    // D, C. An index held across a removal may point to another panel.
    mpItems[i] = mpItems[mNbItem - 1];
    --mNbItem;
    return;
  }
  // A programming error: report it as the containers do, and let the
  // command's handler recover instead of ending the program.
  std::cout << "Trying to remove a non-existing window...aborting" << std::endl;
  for (unsigned i = 0; i < mNbItem; ++i)
    std::cout << i << ":" << static_cast<const void*>(mpItems[i]) << std::endl;
  throw 0;
}

WXVeskObjBasic* WXVeskObjBasicList::Get(unsigned i) const {
  if (i >= mNbItem) {
    std::cout << "WXVeskObjBasicList::Get(i): i out of range !" << std::endl;
    throw 0;
  }
  return mpItems[i];
}

void WXVeskObjBasicList::VeskUpdate() {
  for (unsigned i = 0; i < mNbItem; ++i) mpItems[i]->VeskUpdate();
}

void WXVeskObjBasicList::UpdateUI() {
  for (unsigned i = 0; i < mNbItem; ++i) mpItems[i]->UpdateUI();
}

// ---- Pending input ------------------------------------------------------

WXField* gPendingInputField = nullptr;
unsigned long gValidationCount = 0;

// At most one field is pending at a time. The pointer is cleared before the field is validated, so
// a validation that leads back here returns at once instead of repeating itself.
void WXVeskValidateAllUserInput() {
  WXField* field = gPendingInputField;
  if (field == nullptr) return;
  gPendingInputField = nullptr;
  ++gValidationCount;
  field->ValidateUserInput();
}

// ---- WXVeskObj ----------------------------------------------------------

const VeskEventTable& WXVeskObj::EventTable() {
  static const VeskEventTable table{
      {VeskEntry(wxEVT_BUTTON, ID_COLLAPSE_BUTTON, &WXVeskObj::OnCollapseButton)}, nullptr};
  return table;
}

WXVeskObj::WXVeskObj(wxWindow* parent, int orientation, bool withName)
    : WXVeskObjBasic(parent), mIsExpanded(true) {
  BindVeskEvents(EventTable());
  // A size event lays out only this panel's sizer: the climb to the top is
  // Layout's, once per change.
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) { wxWindow::Layout(); });
  mpTopSizer = new wxBoxSizer(orientation);
  SetSizer(mpTopSizer);
  // The toolkit's own size for the label: a smaller one leaves GTK a
  // negative content width, which it logs at every size allocation.
  mpCollapseButton = new wxButton(this, ID_COLLAPSE_BUTTON, "-", wxDefaultPosition, wxDefaultSize,
                                  wxBU_EXACTFIT);
  mpTopSizer->Add(mpCollapseButton, 0, 0, 0);
  mpSizer = new wxBoxSizer(wxVERTICAL);
  mpTopSizer->Add(mpSizer, 0, 0, 0);
  if (withName) {
    mpNameField = new WXFieldName(this, "name:", this, ID_NAME_FIELD, 200, true);
    mpSizer->Add(mpNameField, 0, 0, 0);
  } else {
    mpNameField = nullptr;
  }
  Layout();
}

// The child is added to both the sizer and the list, but nothing is laid out here; the panel takes
// its new size at the next Layout.
void WXVeskObj::AddChild(WXVeskObjBasic* child) {
  mpSizer->Add(child, 0, 0, 0);
  mList.Add(child);
}

void WXVeskObj::VeskUpdate() { mList.VeskUpdate(); }

void WXVeskObj::UpdateUI() {
  if (mpNameField != nullptr) mpNameField->UpdateUI();
  mList.UpdateUI();
}

// Sizes are settled from the inside out: name field and children give their present sizes as
// minimum sizes, the panel is fitted to them, then the parent is fitted to the panel and laid out
// in turn. Through the parent's own Layout the change climbs to the notebook page. The flag is
// needed because that climb can come back to this panel, which then does only the toolkit's plain
// layout.
bool WXVeskObj::Layout() {
  if (mIsLayingOut) return wxWindow::Layout();
  mIsLayingOut = true;
  if (mpNameField != nullptr) {
    mpNameField->Layout();
    mpSizer->SetItemMinSize(mpNameField, mpNameField->GetSize());
  }
  for (unsigned i = 0; i < mList.GetNb(); ++i) {
    wxWindow* child = mList.Get(i);
    mpSizer->SetItemMinSize(child, child->GetSize());
  }
  mpSizer->Layout();
  mpTopSizer->Layout();
  mpTopSizer->Fit(this);
  // A parent without a sizer, such as a notebook page, is not fitted here; its own Layout below
  // adapts it to the new size.
  if (wxSizer* parentSizer = mpParentWindow->GetSizer()) {
    parentSizer->SetItemMinSize(this, GetSize());
    parentSizer->Fit(mpParentWindow);
  }
  UpdateUI();
  mpParentWindow->Layout();
  wxWindow::Layout();
  mIsLayingOut = false;
  return true;
}

void WXVeskObj::OnCollapseButton(wxCommandEvent&) {}

// The child is looked up first because Remove throws for an unknown panel; here such a child is
// simply ignored. Detaching does not destroy the window.
void WXVeskObj::DetachChild(WXVeskObjBasic* child) {
  for (unsigned i = 0; i < mList.GetNb(); ++i) {
    if (mList.Get(i) != child) continue;
    mList.Remove(child);
    mpSizer->Detach(child);
    return;
  }
}

// The same climb for a row that is not a WXVeskObj. The qualified calls to wxWindow::Layout bypass
// the row's own override, which may be the caller. A null flag means that no guard against
// re-entry is kept.
bool LayoutVeskRow(wxWindow& row, wxSizer& sizer, bool* isLayingOut) {
  if (isLayingOut != nullptr) {
    if (*isLayingOut) return row.wxWindow::Layout();
    *isLayingOut = true;
  }
  for (wxSizerItem* item : sizer.GetChildren())
    if (wxWindow* w = item->GetWindow()) item->SetMinSize(w->GetSize());
  sizer.Layout();
  sizer.Fit(&row);
  wxWindow* parent = row.GetParent();
  if (wxSizer* parentSizer = parent->GetSizer()) {
    parentSizer->SetItemMinSize(&row, row.GetSize());
    parentSizer->Fit(parent);
  }
  parent->Layout();
  const bool done = row.wxWindow::Layout();
  if (isLayingOut != nullptr) *isLayingOut = false;
  return done;
}

// The holder must forget the child before it is destroyed, or its list and sizer would keep a
// pointer to a deleted window at the next update.
void DestroyVeskChild(WXVeskObjBasic* child) {
  if (auto* holder = dynamic_cast<WXVeskObj*>(child->GetParent())) holder->DetachChild(child);
  child->Destroy();
}

// ---- WXVeskMenuBar ------------------------------------------------------

namespace {

WXVeskMenuBar::PopupFunction& PopupFunctionSlot() {
  static WXVeskMenuBar::PopupFunction f = [](wxWindow& bar, wxMenu& menu, const wxPoint& pos) {
    bar.PopupMenu(&menu, pos);
  };
  return f;
}

}  // namespace

const std::array<int, 16>& WXVeskMenuBar::ButtonIds() {
  static const std::array<int, 16> ids = DrawModuleIds<16>();
  return ids;
}

const VeskEventTable& WXVeskMenuBar::EventTable() {
  static const VeskEventTable table = [] {
    VeskEventTable t;
    for (int i = 0; i < 9; ++i)
      t.entries.push_back(VeskEntry(wxEVT_BUTTON, ButtonIds()[i], &WXVeskMenuBar::OnPopupMenu));
    return t;
  }();
  return table;
}

void WXVeskMenuBar::Popup(wxWindow& window, wxMenu& menu, const wxPoint& pos) {
  PopupFunctionSlot()(window, menu, pos);
}

// Returns the function that was in use, so that a caller can put it back later.
WXVeskMenuBar::PopupFunction WXVeskMenuBar::SetPopupFunction(PopupFunction f) {
  PopupFunction old = std::move(PopupFunctionSlot());
  PopupFunctionSlot() = std::move(f);
  return old;
}

WXVeskMenuBar::WXVeskMenuBar(wxWindow* parent, WXVeskObj* /*owner*/)
    : WXVeskObjBasic(parent), mNbMenu(0), mMaxNbMenu(kMaxNbMenu), mpMenus(), mpButtons() {
  BindVeskEvents(EventTable());
  mMenuKeys.resize(kMaxNbMenu);
  mpSizer = new wxBoxSizer(wxHORIZONTAL);
  SetSizer(mpSizer);
  Layout();
}

// A menu shown as a popup belongs to no window, so the bar deletes its menus itself. The buttons
// are child windows and the toolkit destroys them.
WXVeskMenuBar::~WXVeskMenuBar() {
  for (int i = 0; i < mNbMenu; ++i) delete mpMenus[i];
}

bool WXVeskMenuBar::Layout() {
  mpSizer->Layout();
  mpSizer->Fit(this);
  return wxWindow::Layout();
}

// Menu, button and key share one index, and the count is raised only when all three are in place.
// When the bar is full a line goes to standard output and nothing is created.
void WXVeskMenuBar::AddMenu(const std::string& title, int menuKey) {
  if (mNbMenu >= mMaxNbMenu) {
    std::cout << "WXVeskMenuBar::AddMenu(): no room for menu " << title << std::endl;
    return;
  }
  mpMenus[mNbMenu] = new wxMenu(wxString::FromUTF8(title));
  mpButtons[mNbMenu] = new wxButton(this, ButtonIds()[mNbMenu], wxString::FromUTF8(title));
  mpSizer->Add(mpButtons[mNbMenu], 0, 0, 0);
  mMenuKeys(mNbMenu) = menuKey;
  ++mNbMenu;
  Layout();
}

// If two menus were added with the same key, the first one is returned, and items added by that
// key go there too.
wxMenu* WXVeskMenuBar::GetMenu(int menuKey) const {
  for (int i = 0; i < mNbMenu; ++i)
    if (mMenuKeys(i) == menuKey) return mpMenus[i];
  return nullptr;
}

// An unknown key is ignored without a message. The menu owns the new item once it is appended.
void WXVeskMenuBar::AddMenuItem(int menuKey, int id, const std::string& text,
                                const std::string& help, bool checkable) {
  wxMenu* menu = GetMenu(menuKey);
  if (menu == nullptr) return;
  menu->Append(new wxMenuItem(menu, id, wxString::FromUTF8(text), wxString::FromUTF8(help),
                              checkable ? wxITEM_CHECK : wxITEM_NORMAL));
}

wxMenu* WXVeskMenuBar::GetMenuAt(int i) const { return (i >= 0 && i < mNbMenu) ? mpMenus[i] : nullptr; }

wxButton* WXVeskMenuBar::GetButtonAt(int i) const {
  return (i >= 0 && i < mNbMenu) ? mpButtons[i] : nullptr;
}

void WXVeskMenuBar::OnPopupMenu(wxCommandEvent& event) {
  // The button's distance from the first identifier is the menu's index, so the identifiers must
  // be consecutive: the third button gives 2 and opens mpMenus[2].
  const int i = event.GetId() - ButtonIds()[0];
  if (i < 0 || i >= mNbMenu) return;
  Popup(*this, *mpMenus[i], mpButtons[i]->GetPosition());
}

}  // namespace Varnex
