#ifndef DREL_TESTS_GUI_WALK_TABLE_H
#define DREL_TESTS_GUI_WALK_TABLE_H
// Hostile input inside walk B: each row does what a careless or unlucky
// user does through the real windows, checks the message (or the silent
// outcome) and then that the next step still works. Nothing ends the
// program.
#include <string>

namespace Varnex {
class WXVeskMainFrame;
}

namespace DrelWalk {

// The rows. Call with the shipped example loaded (`-i examples/zro2.xml`:
// its crystal, pattern and optimisation object with their panels), no run
// going and no modal dialog open; the test's folder is the current folder
// (where a library exception's dated dump lands). Leaves the objects as it
// found them (values typed are typed back, what a row adds it removes).
void RunHostileInputTable(Varnex::WXVeskMainFrame& frame);

// The last row, on its own: it ends the main window. With the example's
// objects and no run: a run of a huge budget, then the main window's close
// box; the close waits for the run to stop and save
// "Drel-LastOptimizationStop.xml", then the window goes. The save is loaded
// beside the objects in memory (the fixture's clean-up deletes them all).
void RunCloseMainWindowDuringRun(Varnex::WXVeskMainFrame& frame);

}  // namespace DrelWalk

#endif
