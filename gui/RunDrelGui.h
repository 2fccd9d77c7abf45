#ifndef DREL_GUI_RUNDRELGUI_H
#define DREL_GUI_RUNDRELGUI_H
// The GUI run of Drel, for SetDrelGuiRun (app/DrelApp.h).
#include "app/DrelApp.h"

namespace Varnex {

// Builds the main window from the settings and runs the event loop; returns
// the exit status (2 when the toolkit cannot start). In a process that
// already runs the toolkit, opens the window in its loop and returns 0.
int RunDrelGui(const DrelRunSettings& settings, int argc, char** argv);

}  // namespace Varnex

#endif
