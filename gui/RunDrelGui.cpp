// The GUI run of Drel: the application object and its main window. main
// reads the options first (app/), so the toolkit starts only here.
#include <wx/wx.h>

#include <iostream>

#include "core/VarnexException.h"
#include "gui/GuiHooks.h"
#include "gui/RunDrelGui.h"
#include "gui/wxVeskMainFrame.h"

namespace Varnex {

namespace {

class MyApp : public wxApp {
 public:
  explicit MyApp(const DrelRunSettings& settings) : mSettings(settings) {}
  // wxApp::OnInit is not called: its parser would refuse Drel's options,
  // which main has already read.
  bool OnInit() override {
    StartDrelMainWindow(mSettings);
    return true;
  }
  int OnExit() override {
    InformUserHook = &InformUserStdOut;
    RemoveGuiHooks();
    return wxApp::OnExit();
  }
  // An error escaping a command is shown and the program goes on.
  bool OnExceptionInMainLoop() override {
    try {
      throw;
    } catch (const std::exception& e) {
      wxMessageBox(wxString::FromUTF8(e.what()), "Drel", wxOK | wxICON_ERROR);
    } catch (...) {
      wxMessageBox("An unexpected error stopped the command.", "Drel", wxOK | wxICON_ERROR);
    }
    return true;
  }

 private:
  DrelRunSettings mSettings;
};

}  // namespace

int RunDrelGui(const DrelRunSettings& settings, int argc, char** argv) {
  // A process that already runs the toolkit (the GUI tests) gets the window
  // in its own application and event loop.
  if (wxTheApp != nullptr) {
    StartDrelMainWindow(settings);
    return 0;
  }
  wxApp::SetInstance(new MyApp(settings));
  if (!wxEntryStart(argc, argv)) {
    std::cerr << "Drel: cannot start the GUI (no display?); run with --nogui for a batch run"
              << std::endl;
    return 2;
  }
  if (wxTheApp->CallOnInit()) wxTheApp->OnRun();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return 0;
}

}  // namespace Varnex
