#ifndef DREL_TESTS_GUI_DREL_START_H
#define DREL_TESTS_GUI_DREL_START_H
// Starts Drel's main window inside the test process, as the program does:
// through its entry with these options (without "Drel"). The about box is
// answered and its text kept in `about`. For the tests that link the
// program's entry (drel_app).
#include <string>
#include <vector>

#include "app/DrelApp.h"
#include "gui/wxVeskMainFrame.h"
#include "gui_test.h"

namespace DrelGuiTest {

inline Varnex::WXVeskMainFrame* StartDrel(std::vector<std::string> options, std::string& about) {
  std::vector<char*> argv = DrelArgv(options);
  int status = -1;
  wxTEST_DIALOG(status = Varnex::DrelMain(static_cast<int>(options.size()), argv.data()),
                ExpectMessage(&about));
  EXPECT_EQ(status, 0);
  Varnex::WXVeskMainFrame* frame = Varnex::GetMainFrame();
  EXPECT_NE(frame, nullptr);
  Flush();
  return frame;
}

}  // namespace DrelGuiTest

#endif
