/*
 * Drives wx windows from test code: it sends events, pumps the queue until their effects have
 * arrived, answers file dialogs, grabs the screen and takes down what a test opened. Flush is the
 * base, and YieldUntil repeats it until a condition holds or time runs out. Most input helpers
 * hand an event straight to the window's handler, while ChooseMenuItem posts one and flushes, and
 * TypeReally goes through the real keyboard path. Clean-up relies on the same pumping, because
 * top-level windows are deleted later than Destroy is called.
 */
#include "gui_test.h"

#include <wx/uiaction.h>

#include <chrono>
#include <cstdlib>

#include "diffraction/PowderPattern.h"
#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "gui/wxGlobalOptimObj.h"
#include "gui/wxVeskMainFrame.h"
#include "gui/wxVeskObj.h"
#include "model/Crystal.h"
#include "optim/GlobalOptimObj.h"
#include "support/loaded_objects.h"

namespace DrelGuiTest {

// The X11 grab lives at the end of the file: Xlib's macros (None, Status,
// Bool) would clash with the toolkit's names.
bool GrabScreen(int x, int y, int width, int height, wxImage& out);

// The second pass runs events that handlers queued during the yield. Without an application object
// there is no queue, so the call does nothing.
void Flush() {
  if (wxTheApp == nullptr) return;
  wxTheApp->ProcessPendingEvents();
  wxYield();
  wxTheApp->ProcessPendingEvents();
}

bool YieldUntil(const std::function<bool()>& cond, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!cond()) {
    // The condition is asked once more at the deadline. The clock is read only between rounds, so
    // a slow handler can stretch the wait beyond `seconds`.
    if (std::chrono::steady_clock::now() > end) return cond();
    Flush();
    // Let the X server and other threads run between rounds.
    wxMilliSleep(1);
  }
  return true;
}

bool ChooseMenuItem(Varnex::WXVeskMenuBar& bar, const std::string& label) {
  for (int i = 0; i < bar.GetNbMenu(); ++i) {
    wxMenu* menu = bar.GetMenuAt(i);
    const int id = menu->FindItem(wxString::FromUTF8(label));
    // The first menu that has the label decides: if its item is disabled, the search ends there
    // and later menus are not tried.
    if (id == wxNOT_FOUND) continue;
    if (!menu->IsEnabled(id)) return false;
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(menu);
    wxPostEvent(&bar, event);
    Flush();
    return true;
  }
  return false;
}

void PasteText(wxTextCtrl& ctrl, const std::string& text) { ctrl.SetValue(wxString::FromUTF8(text)); }

// ProcessEvent runs the handlers at once, so their effects are there on return, apart from
// anything they queue themselves.
void PressReturn(wxTextCtrl& ctrl) {
  wxCommandEvent event(wxEVT_TEXT_ENTER, ctrl.GetId());
  event.SetEventObject(&ctrl);
  event.SetString(ctrl.GetValue());
  ctrl.GetEventHandler()->ProcessEvent(event);
}

void EnterText(wxTextCtrl& ctrl, const std::string& text) {
  PasteText(ctrl, text);
  PressReturn(ctrl);
}

void SendMouse(wxWindow& w, wxEventType type, const wxPoint& pos) {
  wxMouseEvent event(type);
  event.SetEventObject(&w);
  event.SetPosition(pos);
  w.GetEventHandler()->ProcessEvent(event);
}

void SendChar(wxWindow& w, int keyCode) {
  wxKeyEvent event(wxEVT_CHAR);
  event.SetEventObject(&w);
  event.m_keyCode = keyCode;
  w.GetEventHandler()->ProcessEvent(event);
}

void ClickButton(wxButton& button) {
  wxCommandEvent event(wxEVT_BUTTON, button.GetId());
  event.SetEventObject(&button);
  button.GetEventHandler()->ProcessEvent(event);
}

bool TypeReally(wxWindow& ctrl, const std::string& text) {
  wxGetTopLevelParent(&ctrl)->Raise();
  ctrl.SetFocus();
  // Simulated keys go to whichever window has the focus, so typing before it arrives would send
  // the text elsewhere.
  if (!YieldUntil([&] { return ctrl.HasFocus(); })) return false;
  wxUIActionSimulator sim;
  sim.Text(text.c_str());
  Flush();
  return true;
}

void GuiTest::SetUp() {
  mpFrame = new wxFrame(nullptr, wxID_ANY, "Drel test", wxPoint(20, 20), wxSize(400, 300));
  mpFrame->SetSizer(new wxBoxSizer(wxVERTICAL));
  mpFrame->Show();
}

void GuiTest::TearDown() {
  // Cleared before the frame goes, so that it cannot keep pointing at a field destroyed with it.
  Varnex::gPendingInputField = nullptr;
  if (mpFrame != nullptr) mpFrame->Destroy();
  mpFrame = nullptr;
  // Destroy only schedules a top-level window for deletion; pumping events here lets that happen
  // before the next test.
  Flush();
}

int AnswerFile::OnInvoked(wxFileDialog* dialog) const {
  if (mPath.empty()) return wxID_CANCEL;
  dialog->SetPath(mPath);
  // The chooser may take the path late, so it is polled for up to 3 seconds. If it never does, the
  // test fails and the dialog is cancelled, and mThen does not run.
  YieldUntil([&] { return dialog->GetPath() == mPath; }, 3.0);
  EXPECT_EQ(dialog->GetPath(), mPath) << "the file dialog did not take the path";
  if (dialog->GetPath() != mPath) return wxID_CANCEL;
  if (mThen) mThen();
  return wxID_OK;
}

std::string SaveScreenshot(wxWindow& w, const std::string& name) {
  const char* dir = std::getenv("DREL_GUI_SHOTS");
  if (dir == nullptr || *dir == '\0') return "";
  w.Update();
  Flush();
  // Read from the X server itself: the toolkit's screen DC hands back the
  // first grab of the process again for every later one.
  // The part on the screen: a window wider than the screen is cut.
  const wxRect r = w.GetScreenRect().Intersect(wxRect(wxGetDisplaySize()));
  // A window lying wholly off the screen has no pixels to read.
  if (r.IsEmpty()) return "";
  wxImage image;
  if (!GrabScreen(r.x, r.y, r.width, r.height, image)) return "";
  const std::string path = std::string(dir) + "/" + name;
  if (!image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG)) return "";
  return path;
}

// The order matters: the run is stopped and waited for first, then the objects are deleted, then
// the registries' panels. A null panel skips only the wait.
void StopRunAndDeleteObjects(Varnex::WXMonteCarloObj* panel) {
  if (panel != nullptr && panel->IsRunning()) {
    panel->RequestStop();
    EXPECT_TRUE(YieldUntil([&] { return !panel->IsRunning(); }, 30));
  }
  DrelTest::DeleteAllObjects();
  gOptimizationObjRegistry.WXDelete();
  gPowderPatternRegistry.WXDelete();
  gCrystalRegistry.WXDelete();
  Varnex::SetGuiRunActive(false);
}

// The text's extent is widened by the control's own margins before comparing; only the width
// counts, not the height.
bool ShowsWhole(wxTextCtrl& ctrl, const std::string& text) {
  return ctrl.GetSizeFromTextSize(ctrl.GetTextExtent(wxString::FromUTF8(text))).x <=
         ctrl.GetSize().x;
}

void CloseMainWindow() {
  if (Varnex::WXVeskMainFrame* frame = Varnex::GetMainFrame()) frame->Destroy();
  Flush();
  // The hooks are removed only after this wait, so that the closing window still has them.
  YieldUntil([] { return Varnex::GetMainFrame() == nullptr; });
  Varnex::RemoveGuiHooks();
}

// The name is inserted before any pointer is taken, since inserting can move the strings. Options
// {"a", "b"} become three strings and argv gets four entries, the last null, so argc is
// options.size() after the call. Changing options later leaves the pointers stale.
std::vector<char*> DrelArgv(std::vector<std::string>& options) {
  options.insert(options.begin(), "Drel");
  std::vector<char*> argv;
  for (auto& o : options) argv.push_back(o.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace DrelGuiTest

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace DrelGuiTest {

// Uses its own X connection, closed before returning. The area must lie on the screen, which
// SaveScreenshot ensures by intersecting first. `out` is touched only when the grab succeeds.
bool GrabScreen(int x, int y, int width, int height, wxImage& out) {
  if (width <= 0 || height <= 0) return false;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XImage* shot = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), AllPlanes, ZPixmap);
  bool done = false;
  if (shot != nullptr) {
    out.Create(width, height);
    // Scales one colour channel to 0..255 whatever its bit width. With mask 0xf800 the shift is 11
    // and max is 31, so a field value of 16 gives 16 * 255 / 31 = 131 and 31 gives 255. The
    // zero-mask test keeps the shift loop from running forever.
    auto channel = [](unsigned long pixel, unsigned long mask) -> unsigned char {
      if (mask == 0) return 0;
      int shift = 0;
      while (((mask >> shift) & 1UL) == 0) ++shift;
      const unsigned long max = mask >> shift;
      return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / max);
    };
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) {
        const unsigned long p = XGetPixel(shot, i, j);
        out.SetRGB(i, j, channel(p, shot->red_mask), channel(p, shot->green_mask),
                   channel(p, shot->blue_mask));
      }
    XDestroyImage(shot);
    done = true;
  }
  XCloseDisplay(display);
  return done;
}

}  // namespace DrelGuiTest
