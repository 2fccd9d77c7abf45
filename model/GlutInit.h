#ifndef VARNEX_MODEL_GLUTINIT_H
#define VARNEX_MODEL_GLUTINIT_H
// GLUT's one initialisation. The drawing code writes labels with GLUT's
// bitmap fonts, which need glutInit first; freeglut ends the program on a
// second glutInit, so the 3D view and the drawing tests both go through
// this guard. It passes GLUT a private argc/argv: GLUT would otherwise eat
// X options from the program's command line.
namespace Varnex {

// Runs glutInit the first time it is called; true when GLUT is initialised.
// False (and glutInit not run, since freeglut exits when it cannot open a
// display) when DISPLAY is not set.
bool EnsureGlutInit();

}  // namespace Varnex

#endif
