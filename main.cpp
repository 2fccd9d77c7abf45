// Drel: solves crystal structures from diffraction data, from the command
// line (--nogui) or in its main window. The one place that joins the
// program's parts: the batch run (app/) and, when built, the GUI (gui/).
#include "app/DrelApp.h"
#ifdef DREL_HAVE_GUI
#include "gui/RunDrelGui.h"
#endif

int main(int argc, char** argv) {
#ifdef DREL_HAVE_GUI
  Varnex::SetDrelGuiRun(&Varnex::RunDrelGui);
#endif
  const int status = Varnex::DrelMain(argc, argv);
  Varnex::DeleteAllObjects();
  return status;
}
