#include "app/DrelApp.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/BatchReport.h"
#include "app/BatchSignals.h"
#include "core/Hooks.h"
#include "core/Random.h"
#include "core/Trace.h"
#include "core/VarnexException.h"
#include "diffraction/GlobalScatteringPower.h"
#include "io/XMLVeskFile.h"
#include "optim/GlobalOptimObj.h"

namespace Varnex {

namespace {

DrelGuiRun gGuiRun = nullptr;

void WriteHelp(std::ostream& os) {
  os << "command-line arguments:\n"
        "   -i input.xml: input 'in.xml' file\n"
        "   --loadfouriergrd map.grd: load and display 'map.grd' fourier map with (first) crystal "
        "structure\n"
        "   --nogui: run without GUI, automatically launches optimization\n"
        "      options with --nogui:\n"
        "         -n 10000     : run for 10000 trials at most (default: 1000000)\n"
        "         -o out.xml   : output in 'out.xml'\n"
        "         --randomize  : randomize initial configuration\n"
        "         --silent     : (almost) no text output\n"
        "         --finalcost 0.15 : run optimization until cost < 0.15\n"
        "\n";
  os.flush();
}

// A mistake on the command line: exit status 1, nothing after it acts.
struct CommandLineError {
  std::string message;
};

// Values are read strictly: the whole argument must be the number, in the
// range of what it sets ("-n 1e3", "-n 5x", "-n 99999999999999999999" and
// "--finalcost nan" are refused rather than read as 1, 5, garbage or NaN).
template <class Int>
Int ParseWhole(const std::string& option, const std::string& text, Int min, Int max,
               const std::string& range) {
  Int v = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  const auto r = std::from_chars(first, last, v, 10);
  if (first == last || r.ec != std::errc() || r.ptr != last || v < min || v > max)
    throw CommandLineError{option + " takes " + range + ", not \"" + text + "\""};
  return v;
}

float ParseFinite(const std::string& option, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v))
    throw CommandLineError{option + " takes a finite number, not \"" + text + "\""};
  return v;
}

// Options followed by a value, which is never read as an option itself.
bool TakesValue(const std::string& arg) {
  for (const char* o : {"-i", "-o", "-n", "--finalcost", "--loadfouriergrd", "--debuglevel"})
    if (arg == o) return true;
  return false;
}

bool IsFlag(const std::string& arg) {
  for (const char* o : {"--nogui", "--randomize", "--silent", "--only3d"})
    if (arg == o) return true;
  return false;
}

// A batch run with --silent among the options that act (nothing after an
// unknown option does). Looked at before any option acts, so that loading
// an input named before --silent is quiet too.
bool AsksForQuietBatchRun(int argc, char** argv) {
  bool batch = false, silent = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty() || arg[0] != '-') continue;
    if (TakesValue(arg)) {
      ++i;
    } else if (!IsFlag(arg)) {
      break;
    }
    batch = batch || arg == "--nogui";
    silent = silent || arg == "--silent";
  }
  return batch && silent;
}

// While a quiet batch run lasts, standard output drops what the library
// writes there (trace, allocation report, space-group listings, progress
// notes); the program's own lines go to Program(), the real standard
// output. Errors and warnings are on standard error either way.
class QuietConsole {
 public:
  explicit QuietConsole(bool quiet) : mProgram(std::cout.rdbuf()) {
    if (quiet) mRestore = std::cout.rdbuf(&mDiscard);
  }
  ~QuietConsole() {
    if (mRestore != nullptr) {
      std::cout.flush();
      std::cout.rdbuf(mRestore);
    }
  }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;
  std::ostream& Program() { return mProgram; }

 private:
  struct Discard : std::streambuf {
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  };
  Discard mDiscard;
  std::ostream mProgram;
  std::streambuf* mRestore = nullptr;
};

// Reads the options in order; each acts as it is met. Throws
// CommandLineError; a failed -i load throws what the loader raised.
DrelRunSettings ReadOptions(int argc, char** argv, std::ostream& out) {
  DrelRunSettings s;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty() || arg[0] != '-') continue;
    // The value of an option that takes one: the next argument, never
    // examined as an option itself.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw CommandLineError{"option " + arg + " needs a value"};
      return argv[++i];
    };
    if (arg == "--nogui") {
      s.gui = false;
      out << "Running Drel without GUI" << std::endl;
    } else if (arg == "--randomize") {
      s.randomize = true;
      out << "Randomizing parameters before running" << std::endl;
    } else if (arg == "--silent") {
      s.silent = true;
      out << "Running Drel quietly" << std::endl;
    } else if (arg == "--finalcost") {
      s.finalCost = ParseFinite(arg, value());
      out << "Drel will stop after reaching cost:" << s.finalCost << std::endl;
    } else if (arg == "-n") {
      s.nbTrial = ParseWhole<long>(arg, value(), 0, LONG_MAX,
                                   "a whole number of trials from 0 to " + std::to_string(LONG_MAX));
      out << "Drel will run for " << s.nbTrial << " trials" << std::endl;
    } else if (arg == "-i") {
      XMLVeskFileLoadAllObject(value());
    } else if (arg == "-o") {
      s.outputFile = value();
    } else if (arg == "--loadfouriergrd") {
      s.loadFourier = true;
      s.fourierFiles.push_back(value());
    } else if (arg == "--only3d") {
      s.only3d = true;
    } else if (arg == "--debuglevel") {
      const int level = ParseWhole<int>(arg, value(), INT_MIN, INT_MAX, "a whole number");
      gDebugLevel = level;
      gDebugLevelActive = level;
    } else {
      WriteHelp(out);
      throw CommandLineError{};
    }
  }
  return s;
}

int RunBatch(const DrelRunSettings& s, std::ostream& out) {
  InstallBatchStopSignals();
  long nbTrial = s.nbTrial;
  if (nbTrial != 0 && !CheckSomethingToFit(std::cerr)) return 2;
  const std::vector<OptimizationRunRecord> records = RunAllOptimizations(nbTrial, s.silent, s.finalCost);
  WriteClosingLines(records, out, std::cerr);
  const bool saved = XMLVeskFileSaveGlobal(s.outputFile);
  if (ReportBatchInterrupt(s.outputFile, saved)) return 2;
  if (!saved) {
    std::cerr << "Drel: the results could not be saved to \"" << s.outputFile << "\"" << std::endl;
    return 2;
  }
  out << "End of Drel execution. Bye !" << std::endl;
  return 0;
}

int Run(int argc, char** argv) {
  // Seeded before anything draws a number (--randomize, a molecule's
  // conformation), so that the printed seed repeats the run.
  SeedRandomOnce();
  QuietConsole console(AsksForQuietBatchRun(argc, argv));
  const DrelRunSettings settings = ReadOptions(argc, argv, console.Program());
  console.Program() << "Random seed: " << GetRandomSeed() << " (run again with DREL_SEED="
                    << GetRandomSeed() << " to repeat this run)" << std::endl;
  // After all options, so that objects loaded by -i are randomised wherever
  // --randomize stands.
  if (settings.randomize)
    for (int i = 0; i < gOptimizationObjRegistry.GetNb(); ++i)
      gOptimizationObjRegistry.GetObj(i).RandomizeStartingConfig();
  if (!settings.gui) return RunBatch(settings, console.Program());
  if (gGuiRun == nullptr) {
    std::cerr << "Drel: the GUI is not available in this build; run with --nogui" << std::endl;
    return 2;
  }
  return gGuiRun(settings, argc, argv);
}

}  // namespace

std::vector<OptimizationRunRecord> RunAllOptimizations(long& nbTrial, bool silent, float finalCost) {
  std::vector<OptimizationRunRecord> records;
  if (nbTrial == 0) return records;
  for (int i = 0; i < gOptimizationObjRegistry.GetNb(); ++i) {
    OptimizationObj& obj = gOptimizationObjRegistry.GetObj(i);
    OptimizationRunRecord record;
    record.object = &obj;
    for (int k = 0; k < 5; ++k) {
      const long before = nbTrial;
      obj.Optimize(nbTrial, silent, finalCost);
      if (before == nbTrial) continue;
      record.nbTrial += before - nbTrial;
      // Each call starts from what the one before kept, so the last call
      // that ran holds the object's best.
      auto* mc = dynamic_cast<MonteCarloObj*>(&obj);
      record.bestRunCost = mc != nullptr ? mc->GetCurrentCost() : obj.GetBestCost();
    }
    records.push_back(record);
  }
  return records;
}

void SetDrelGuiRun(DrelGuiRun run) { gGuiRun = run; }

int DrelMain(int argc, char** argv) {
  // Numbers in files and on the command line use a decimal point, whatever
  // the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  IgnoreWriteSignals();
  InitDebugLevels();
  // An error raised anywhere in the library saves all objects to a dump
  // file, so that the work in memory survives it.
  SetSaveAllObjectsHook(&XMLVeskFileSaveGlobal);
  // Z-matrix groups loaded from a file may use the orientation average.
  InstallGlobalScatteringPower();
  try {
    return Run(argc, argv);
  } catch (const CommandLineError& e) {
    if (!e.message.empty()) std::cerr << "Drel: " << e.message << std::endl;
    return 1;
  } catch (...) {
    std::cerr << "Drel: stopped by an error: " << DescribeCurrentException() << std::endl;
  }
  return 2;
}

}  // namespace Varnex
