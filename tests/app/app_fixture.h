#ifndef DREL_TESTS_APP_FIXTURE_H
#define DREL_TESTS_APP_FIXTURE_H
// Runs the Drel executable (or another program) as a separate process, as a user would: in the
// caller's working folder, without DISPLAY, with DREL_SEED fixed (7 unless said otherwise;
// none when the seed given is null).
#include <string>
#include <vector>

namespace DrelTest {

struct ProcessResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;     // standard output, allocation report lines dropped
  std::string rawOut;  // standard output as written
  std::string err;     // standard error
};

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const char* seed = "7");
inline ProcessResult RunDrel(const std::vector<std::string>& args, const char* seed = "7") {
  return RunProgram(DREL_EXE, args, seed);
}
// Starts one Drel process per argument list, all before waiting for any.
std::vector<ProcessResult> RunDrelTogether(const std::vector<std::vector<std::string>>& argsEach,
                                           const char* seed);

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

// The crystal and optimisation object that the input files hold: a crystal
// "Pair" (P -1, two atoms) and a MonteCarloObj "Search" refining it, with
// the algorithm choice given (0 annealing, 1 tempering). Saved with the
// program's own writer; every object made here is deleted again.
void WriteInputFile(const std::string& path, int algorithm = 0);

}  // namespace DrelTest

#endif
