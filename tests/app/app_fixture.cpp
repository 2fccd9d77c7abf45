/*
 * Runs programs as child processes and writes the input file that they read. A run has two halves:
 * one forks a child whose output goes to temporary files, the other waits for it, reads those
 * files and deletes them. Keeping the halves apart lets several children run at once, and with
 * files instead of pipes a child does not stall while nobody reads its output.
 */
#include "app_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/DrelApp.h"
#include "core/GlobalOptimObj.h"
#include "io/XMLVeskFile.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "support/capture.h"

extern char** environ;

namespace DrelTest {

using namespace Varnex;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {
// A started child: its pid and the files that receive its output.
struct Started {
  pid_t pid = -1;
  std::string outName, errName;
};

Started Start(const std::string& program, const std::vector<std::string>& args, const char* seed) {
  char outName[] = "/tmp/drel-app-out-XXXXXX";
  char errName[] = "/tmp/drel-app-err-XXXXXX";
  const int outFd = mkstemp(outName);
  const int errFd = mkstemp(errName);
  std::vector<std::string> env;
  // The caller's own DREL_SEED is dropped too, so a null seed really means none and a given seed
  // is not listed twice.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "DREL_SEED=", 10) != 0)
      env.emplace_back(*e);
  if (seed != nullptr) env.emplace_back(std::string("DREL_SEED=") + seed);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // Taken only once env is complete, because growing the vector could move the strings and leave
  // these pointers dangling.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  Started s{fork(), outName, errName};
  if (s.pid == 0) {
    dup2(outFd, 1);
    dup2(errFd, 2);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails; the caller then sees exit status 127. _exit skips the exit
    // handlers and the buffered output copied from the parent.
    _exit(127);
  }
  close(outFd);
  close(errFd);
  return s;
}

ProcessResult Finish(const Started& s) {
  ProcessResult r;
  int wstatus = 0;
  // Waiting comes before reading, so the child has written its output by then. A failed fork, or a
  // child ended by a signal, leaves status at -1.
  if (s.pid > 0 && waitpid(s.pid, &wstatus, 0) == s.pid && WIFEXITED(wstatus))
    r.status = WEXITSTATUS(wstatus);
  r.rawOut = ReadFile(s.outName);
  r.out = DropAllocLines(r.rawOut);
  r.err = ReadFile(s.errName);
  unlink(s.outName.c_str());
  unlink(s.errName.c_str());
  return r;
}
}  // namespace

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args, const char* seed) {
  return Finish(Start(program, args, seed));
}

std::vector<ProcessResult> RunDrelTogether(const std::vector<std::vector<std::string>>& argsEach,
                                           const char* seed) {
  std::vector<Started> started;
  // The first loop must finish before the second begins; waiting inside it would run the children
  // one after another. Results keep the order of argsEach.
  for (const std::vector<std::string>& args : argsEach) started.push_back(Start(DREL_EXE, args, seed));
  std::vector<ProcessResult> results;
  for (const Started& s : started) results.push_back(Finish(s));
  return results;
}

void WriteInputFile(const std::string& path, int algorithm) {
  auto* crystal = new Crystal(5.0f, 6.0f, 7.0f, "P -1");
  crystal->SetName("Pair");
  auto* pow = new ScatteringPowerAtom("Cu", "Cu", 0.5f);
  crystal->AddScatteringPower(pow);
  crystal->AddScatterer(new Atom(0.1f, 0.2f, 0.3f, "Cu1", pow));
  crystal->AddScatterer(new Atom(0.4f, 0.15f, 0.35f, "Cu2", pow));
  auto* mc = new MonteCarloObj("Search");
  mc->AddRefinableObj(*crystal);
  mc->GetAlgorithmOption().SetChoice(algorithm);
  const bool saved = XMLVeskFileSaveGlobal(path);
  // Comes before the throw, so a failed save leaves no objects behind for the next test.
  DeleteAllObjects();
  if (!saved) throw std::runtime_error("could not write " + path);
}

}  // namespace DrelTest
