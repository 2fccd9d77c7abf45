// Drel: solves crystal structures from diffraction data, from the command
// line (--nogui) or in its main window.
#include "app/DrelApp.h"

int main(int argc, char** argv) {
  const int status = Varnex::DrelMain(argc, argv);
  Varnex::DeleteAllObjects();
  return status;
}
