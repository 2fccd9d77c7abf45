/*
 * The first call decides the result for the whole process; concurrent callers wait for it.
 */
#include "model/GlutInit.h"

#include <GL/freeglut.h>

#include <cstdlib>
#include <mutex>

namespace Varnex {

bool EnsureGlutInit() {
  static std::once_flag once;
  static bool done = false;
  std::call_once(once, [] {
    const char* display = std::getenv("DISPLAY");
    // This return also completes the once flag, so a DISPLAY set later goes unnoticed.
    if (display == nullptr || *display == '\0') return;
    static char arg0[] = "drel";
    static char* argv[] = {arg0, nullptr};
    int argc = 1;
    glutInit(&argc, argv);
    done = true;
  });
  return done;
}

}  // namespace Varnex
