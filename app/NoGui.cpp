// The GUI start of a build without the main window.
#include <iostream>

#include "app/DrelApp.h"

namespace Varnex {

int RunDrelGui(const DrelRunSettings&, int, char**) {
  std::cerr << "Drel: the GUI is not available in this build; run with --nogui" << std::endl;
  return 2;
}

}  // namespace Varnex
