#ifndef VARNEX_GUI_GUIRUNSTATE_H
#define VARNEX_GUI_GUIRUNSTATE_H
// The GUI's run state. The optimisation panel sets it before its worker
// starts and clears it in the finish handler the worker posts after its
// end-of-run save; the library's own IsOptimizing is set too late (inside
// Optimize) to keep a second run or an edit out.
//
// Every command that writes a library object, validates a field, or computes
// from the model in the GUI thread asks RefuseDuringRun first: the end save
// reads every object, so this holds for objects the run does not refine too.
// Stop, viewing, rotating and zooming do not ask.
#include <wx/window.h>

namespace Varnex {

// Any thread.
bool GuiRunIsActive();
// GUI thread; the optimisation panel only.
void SetGuiRunActive(bool active);

// During a run: shows "An optimization is running: stop it first." and
// returns true (the caller then does nothing). Otherwise false. GUI thread.
bool RefuseDuringRun(wxWindow* parent);

}  // namespace Varnex

#endif
