// The hostile-input table on its own, from the shipped example, until walk B
// runs it in its place.
#include <wx/testing.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/DrelApp.h"
#include "gui/wxVeskMainFrame.h"
#include "gui_test.h"
#include "walk_table.h"

using namespace Varnex;

TEST(WalkTable, HostileInputLeavesTheProgramUsable) {
  // Set before DrelMain so the value is already in the environment when the program starts; the
  // last argument, 1, replaces any DREL_SEED inherited from the shell.
  setenv("DREL_SEED", "7", 1);
  std::vector<std::string> options = {"-i", std::string(DREL_SOURCE_DIR) + "/examples/zro2.xml"};
  std::vector<char*> argv = DrelGuiTest::DrelArgv(options);
  std::string about;
  // Starts at a value the assertion below rejects, so the test cannot pass unless DrelMain has
  // really returned 0.
  int status = -1;
  wxTEST_DIALOG(status = DrelMain(static_cast<int>(options.size()), argv.data()),
                DrelGuiTest::ExpectMessage(&about));
  ASSERT_EQ(status, 0);
  WXVeskMainFrame* frame = GetMainFrame();
  ASSERT_NE(frame, nullptr);
  frame->SetSize(1000, 800);
  DrelGuiTest::Flush();
  DrelWalk::RunHostileInputTable(*frame);
  DrelWalk::RunCloseMainWindowDuringRun(*frame);
  DeleteAllObjects();
  DrelGuiTest::CloseMainWindow();
}
