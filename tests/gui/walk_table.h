#ifndef DREL_TESTS_GUI_WALK_TABLE_H
#define DREL_TESTS_GUI_WALK_TABLE_H
// Hostile input inside walk B: each row does what a careless or unlucky
// user does through the real windows, checks the message (or the silent
// outcome) and then that the next step still works. Nothing ends the
// program.
#include <string>

class wxWindow;

namespace Varnex {
class WXMonteCarloObj;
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

// What a panel shows during a run, read on the GUI thread as a user reads
// it: the worker writes the objects and the panels' bound numbers, and hands
// over only the fields' copies. The trials the run's field shows, and the
// text of a read-out field by its label ("Rwp" of a pattern's panel; "" when
// the panel has no such field).
long ShownTrials(const Varnex::WXMonteCarloObj& opt);
std::string ShownReadout(wxWindow& panel, const std::string& label);

// How long a wait for a window, a field or an update may take before it
// fails: far more than it ever needs, since a wait ends as soon as its
// condition holds.
constexpr double kWindowWait = 30;

// Waits for the run to end for as long as it makes progress: false only
// when the trials shown stayed the same for `stallSeconds` while it still
// ran. The wait so grows with the budget and with a slower machine.
bool WaitForRunEnd(Varnex::WXMonteCarloObj& opt, double stallSeconds = 120);

}  // namespace DrelWalk

#endif
