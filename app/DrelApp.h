#ifndef DREL_APP_DRELAPP_H
#define DREL_APP_DRELAPP_H
// The program's front door: the command line of `Drel`, the batch run
// (--nogui) and the hand-over to the main window for a GUI run, which the
// program's main installs (SetDrelGuiRun): nothing here needs the GUI.
//
// DrelMain reads the options in command-line order, each acting as it is
// met (so -i loads at once, with the debug level any earlier --debuglevel
// set), and returns the process's exit status:
//   0  the run finished and its output was saved
//   1  command-line error: unknown option (the help text is written),
//      an option without its value, a value that is not a number or out of
//      range
//   2  run-time failure: an input that is missing or malformed, an output
//      that cannot be written, any error raised during the run, and a run
//      with trials to spend but nothing to fit (no optimisation object, or
//      none that refines a parameter), which saves nothing; or a batch run
//      interrupted by SIGINT or SIGTERM (its best configuration saved)
// The random seed (DREL_SEED, or one taken from the clock at start-up) is
// printed after the options' status lines, so that any run can be repeated.
// A batch run with --silent prints only those lines, the closing line of
// each optimisation object and the goodbye; warnings and errors go to
// standard error.
// Nothing escapes it: every exception, whatever its type, becomes status 2
// with a message. The GUI toolkit is entered only for a GUI run, so a batch
// run needs no display.
#include <string>
#include <vector>

namespace Varnex {

// What the options set; read by the batch run and by the GUI start.
struct DrelRunSettings {
  bool gui = true;                          // "--nogui" clears it
  long nbTrial = 1000000;                   // "-n": the budget of trials
  float finalCost = 0;                      // "--finalcost"
  bool silent = false;                      // "--silent"
  std::string outputFile = "Drel-out.xml";  // "-o"
  bool randomize = false;                   // "--randomize"
  bool only3d = false;                      // "--only3d" (nothing reads it)
  bool loadFourier = false;                 // "--loadfouriergrd" met
  std::vector<std::string> fourierFiles;    // in command-line order
};

int DrelMain(int argc, char** argv);

class OptimizationObj;

// What one optimisation object did in RunAllOptimizations.
struct OptimizationRunRecord {
  OptimizationObj* object = nullptr;
  long nbTrial = 0;        // trials run by its five calls together
  float bestRunCost = 0;   // when nbTrial > 0: the cost of the configuration
                           // it kept, in the run's own (approximate) scoring
};

// Every optimisation object of gOptimizationObjRegistry, in registry order,
// runs Optimize five times with the one budget `nbTrial`, which the
// optimiser counts down in place: the five calls (and the objects after the
// first) share it. Nothing runs when it is 0 on entry (no record then).
std::vector<OptimizationRunRecord> RunAllOptimizations(long& nbTrial, bool silent, float finalCost);

// Deletes every object in memory, newest first and what refers to others
// before what it refers to: optimisation objects, powder patterns (with
// their components), single-crystal data sets, crystals. The program's end.
void DeleteAllObjects();

// How a GUI run starts: builds the main window from the settings, runs the
// event loop and returns the exit status. The program's main installs the
// GUI's (gui/RunDrelGui.h) when it is built with it; with none installed, a
// GUI run says that this build has no GUI and returns 2.
using DrelGuiRun = int (*)(const DrelRunSettings& settings, int argc, char** argv);
void SetDrelGuiRun(DrelGuiRun run);

}  // namespace Varnex

#endif
