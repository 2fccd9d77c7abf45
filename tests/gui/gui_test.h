#ifndef DREL_TESTS_GUI_TEST_H
#define DREL_TESTS_GUI_TEST_H
// Helpers of the GUI tests. The test main (gui_test_main.cpp) starts the
// toolkit once per test program (not when only listing tests), runs each test
// in a fresh temporary folder, and fails a test on a wx assert, on a
// wxLogError (whose modal box would hang the run) and on a modal dialog that
// no wxTEST_DIALOG answered.
#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/testing.h>
#include <wx/wx.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Varnex {
class WXVeskMenuBar;
class WXMonteCarloObj;
}

namespace DrelGuiTest {

// Runs the GUI's event processing until cond() holds or the deadline
// passes; returns cond(). No fixed sleeps: it returns as soon as cond holds.
bool YieldUntil(const std::function<bool()>& cond, double seconds = 5.0);
// Processes what is queued now (pending events, idle work).
void Flush();

// Posts the MENU command of the item labelled `label` in one of the bar's
// menus to the bar, as a real choice travels (bar, then its parents), and
// processes it. False when no item has that label or it is disabled.
bool ChooseMenuItem(Varnex::WXVeskMenuBar& bar, const std::string& label);

// Sets a text control's text as a paste does (one TEXT event), without
// Return; EnterText adds the Return of a process-enter control.
void PasteText(wxTextCtrl& ctrl, const std::string& text);
void PressReturn(wxTextCtrl& ctrl);
void EnterText(wxTextCtrl& ctrl, const std::string& text);

// True when the text shows whole in the control, in its font and with the
// toolkit's padding.
bool ShowsWhole(wxTextCtrl& ctrl, const std::string& text);

// Synthetic events processed by the window's handler.
void SendMouse(wxWindow& w, wxEventType type, const wxPoint& pos = wxPoint(2, 2));
void SendChar(wxWindow& w, int keyCode);
void ClickButton(wxButton& button);

// Real keystrokes through the X server: gives the control the focus, waits
// for HasFocus(), then types. False when the focus never came.
bool TypeReally(wxWindow& ctrl, const std::string& text);

// A shown top-level frame with a vertical sizer, destroyed after the test.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  wxFrame* mpFrame = nullptr;
};

// Answers a message box and keeps its text.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
 public:
  explicit ExpectMessage(std::string* text) : mpText(text) {}

 protected:
  int OnInvoked(wxMessageDialog* dlg) const override {
    *mpText = dlg->GetMessage().utf8_string();
    return wxID_OK;
  }

 private:
  std::string* mpText;
};

// Answers a file dialog with a path (the GTK chooser takes it in its own
// time), or cancels it when the path is empty. `then` runs once the chooser
// holds the path, before the command goes on (a test removes the file
// there: the chooser takes no path of a file that does not exist).
class AnswerFile : public wxExpectModalBase<wxFileDialog, AnswerFile> {
 public:
  explicit AnswerFile(const wxString& path, std::function<void()> then = {})
      : mPath(path), mThen(std::move(then)) {}
  explicit AnswerFile(const std::string& path, std::function<void()> then = {})
      : AnswerFile(wxString::FromUTF8(path), std::move(then)) {}
  explicit AnswerFile(const char* path, std::function<void()> then = {})
      : AnswerFile(wxString::FromUTF8(path), std::move(then)) {}

 protected:
  int OnInvoked(wxFileDialog* dialog) const override;

 private:
  wxString mPath;
  std::function<void()> mThen;
};

// Writes a PNG of the window as shown on screen to $DREL_GUI_SHOTS/<name>
// when that variable is set; returns the path written, or "".
std::string SaveScreenshot(wxWindow& w, const std::string& name);

// The end of a test that may leave a run going: stops the run of that panel
// (if any) and waits for its end, then deletes every object with the panels
// of the crystal, pattern and optimisation registries, and clears the run
// state.
void StopRunAndDeleteObjects(Varnex::WXMonteCarloObj* panel);

// Destroys the program's main window, if open, waits until it is gone and
// removes the panel hooks its start installed.
void CloseMainWindow();

// The argument vector of Drel's entry for these options: "Drel" first (put
// into options), then each option, then a null; it points into options.
std::vector<char*> DrelArgv(std::vector<std::string>& options);

}  // namespace DrelGuiTest

#endif
