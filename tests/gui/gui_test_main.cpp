// Test main of the GUI tests. Listing the tests (CTest's discovery) needs no
// display, so the toolkit starts only to run them.
#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/Trace.h"
#include "gui/RunDrelGui.h"

namespace {

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// A wx assert fails the running test instead of opening its dialog.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE() << "wx assert at " << file.utf8_string() << ":" << line << " in "
                << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
}

// wxLogError would show a modal box: it fails the test. Lower levels go to
// standard error.
class FailOnErrorLog : public wxLog {
 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
    if (level <= wxLOG_Error)
      ADD_FAILURE() << "wxLogError: " << msg.utf8_string();
    else
      std::fprintf(stderr, "wx log: %s\n", msg.utf8_string().c_str());
  }
};

// Called after every wxTEST_DIALOG hook: a dialog that reaches it was not
// answered, so it fails the test and is closed at once instead of hanging.
class UnansweredDialogHook : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    std::string what = dialog->GetTitle().utf8_string();
    if (auto* m = dynamic_cast<wxMessageDialog*>(dialog)) what += ": " + m->GetMessage().utf8_string();
    ADD_FAILURE() << "A dialog was not answered by wxTEST_DIALOG: " << what;
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

// Each test starts in a fresh temporary folder, removed after it.
class TempFolderPerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    mHome = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "drel-gui-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make a temporary folder";
      return;
    }
    mFolder = pattern;
    std::filesystem::current_path(mFolder);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::filesystem::current_path(mHome);
    std::error_code ec;
    if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ec);
    mFolder.clear();
  }
  std::filesystem::path mHome, mFolder;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Varnex::gDebugLevel = 11;
  Varnex::gDebugLevelActive = 11;
  // As the program's main does: DrelMain opens the main window.
  Varnex::SetDrelGuiRun(&Varnex::RunDrelGui);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  wxApp::SetInstance(new TestApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "GUI tests: cannot start the toolkit (no display?); run under xvfb-run\n");
    return 1;
  }
  wxSetAssertHandler(&FailOnAssert);
  delete wxLog::SetActiveTarget(new FailOnErrorLog);
  wxImage::AddHandler(new wxPNGHandler);
  UnansweredDialogHook unanswered;
  unanswered.Register();
  ::testing::UnitTest::GetInstance()->listeners().Append(new TempFolderPerTest);

  int rc;
  {
    // An active loop, as in the program, so CallAfter and queued events run
    // when the tests yield.
    wxEventLoop loop;
    wxEventLoopActivator activate(&loop);
    rc = RUN_ALL_TESTS();
  }
  unanswered.Unregister();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return rc;
}
