// Demonstration of the library: prints what the current build can do.
#include <iostream>

#include "core/Trace.h"

int main() {
  Varnex::InitDebugLevels();
  DebugMessage(10, "Drel demo: library loaded");
  std::cout << "Drel demo finished" << std::endl;
  return 0;
}
