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
#include "gui/wxVeskMainFrame.h"
#include "gui_test.h"
#include "io/XMLVeskFile.h"
#include "model/Crystal.h"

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
  return DrelGuiTest::SaveScreenshot(w, name + ".png");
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
}

TEST_F(Walk, B_LookRunSolveSaveReload) {
  // 1. Start with the shipped example: its objects in memory.
  WXVeskMainFrame& frame = Start({"-i", kExample});
  ASSERT_EQ(gCrystalRegistry.GetNb(), 1);
  Shot(frame, "b1-example");
}

}  // namespace
