// Solving published structures from their powder data with the Drel
// program, as a user would (PbSO4 from neutrons and from X-rays,
// hydrochlorothiazide from synchrotron X-rays): each problem written as the program's own XML
// file in a temporary folder, then `Drel --nogui --randomize -i ... -n ...
// --finalcost ... -o ...` with DREL_SEED 1, 2 and 3 (the nine runs side by
// side). Every run must save what it scored (the best cost it prints is the
// cost of the saved file once loaded, scored as the run scores) and find the
// known structure. The final cost N + f (C_ref - N) lies between the costs
// of the right and of the wrong ends, measured as the run scores over 20
// seeds (bench_solve's BM_SolveSuccessRate), so a run that stops there has
// found the structure:
//   PbSO4 neutrons, N 316, C_ref 95048: right ends 94030-103530 (y free
//     too: 83640-101790), no wrong end seen; f 1.3, 123467.
//   PbSO4 X-rays, N 631, C_ref 61793: right ends 56250-58500 (the rigid
//     group fits better than the reference); runs stopped before their O
//     atoms settled (an O 0.51-0.79 A off) at 64000 and above, 8 of 20 at
//     the former f 1.3 (80141); f 0.96, 59347.
//   hydrochlorothiazide, N 385, C_ref 32789: right ends 27500-30100; the
//     false minimum (the SO2NH2 group turned, RMS 0.83 A, an N 2.6 A off)
//     at 34450 and above, 6 of 20 at the former f 1.2 (39270); f 0.98,
//     32141.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/GlobalOptimObj.h"
#include "core/Random.h"
#include "io/XMLVeskFile.h"
#include "support/capture.h"
#include "support/solve_problems.h"

extern char** environ;

using namespace DrelTest;
using namespace Varnex;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

template <class T>
void DeleteNewestFirst(ObjRegistry<T>& registry) {
  while (registry.GetNb() > 0) delete &registry.GetObj(registry.GetNb() - 1);
}

void DeleteEverything() {
  DeleteNewestFirst(gOptimizationObjRegistry);
  DeleteNewestFirst(gPowderPatternRegistry);
  DeleteNewestFirst(gCrystalRegistry);
}

// Starts Drel with the arguments and DREL_SEED, standard output and error
// into `log`; returns the process id.
pid_t StartDrel(const std::vector<std::string>& args, int seed, const std::string& log) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "DREL_SEED=", 10) != 0)
      env.emplace_back(*e);
  env.push_back("DREL_SEED=" + std::to_string(seed));
  std::vector<char*> argv{const_cast<char*>(DREL_EXE)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen(log.c_str(), "w", stdout) == nullptr) _exit(126);
    dup2(1, 2);
    execve(DREL_EXE, argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// The best cost of the last "Overall cost:<current>(<best>)" line.
bool LastBestCost(const std::string& out, float& best) {
  const std::string key = "Overall cost:";
  const size_t at = out.rfind(key);
  if (at == std::string::npos) return false;
  const size_t open = out.find('(', at);
  if (open == std::string::npos) return false;
  best = std::strtof(out.c_str() + open + 1, nullptr);
  return true;
}

struct SolveRun {
  SolveProblem* problem;
  int seed;
  std::string out, log;
  pid_t pid;
};

}  // namespace

TEST(Solve, PbSO4AndHydrochlorothiazideFromRandomStarts) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("drel-solve-" + std::to_string(getpid()));
  fs::create_directories(dir);

  std::vector<std::unique_ptr<SolveProblem>> problems;
  std::vector<SolveRun> runs;
  for (SolveProblemKind kind :
       {SolveProblemKind::kPbSO4Neutron, SolveProblemKind::kPbSO4XRay, SolveProblemKind::kHctz}) {
    std::unique_ptr<SolveProblem> p;
    float norm = 0, ref = 0, finalCost = 0;
    {
      CoutCapture quiet;
      p = MakeSolveProblem(kind, DREL_SHARED_DATA_DIR);
      if (p) finalCost = FinalCost(*p, norm, ref);
    }
    if (!p) GTEST_SKIP() << "no data in " << DREL_SHARED_DATA_DIR;
    const std::string input =
        (dir /
         (kind == SolveProblemKind::kPbSO4XRay ? "PbSO4-xray.xml" : p->crystal->GetName() + ".xml"))
            .string();
    {
      CoutCapture quiet;
      ASSERT_TRUE(XMLVeskFileSaveGlobal(input));
    }
    std::cout << p->name << ": N " << norm << ", C_ref " << ref << ", final cost " << finalCost
              << ", budget " << p->budget << std::endl;
    // The structure is read back from the saved files; the problem keeps
    // its reference and criterion.
    delete p->optim;
    delete p->pattern;
    delete p->crystal;
    p->optim = nullptr;
    p->pattern = nullptr;
    p->crystal = nullptr;
    for (int seed : {1, 2, 3}) {
      SolveRun r{p.get(), seed, "", "", 0};
      const std::string stem = input.substr(0, input.size() - 4) + "-" + std::to_string(seed);
      r.out = stem + "-out.xml";
      r.log = stem + ".log";
      r.pid = StartDrel({"--nogui", "--randomize", "-i", input, "-n", std::to_string(p->budget),
                         "--finalcost", std::to_string(finalCost), "-o", r.out},
                        seed, r.log);
      runs.push_back(r);
    }
    problems.push_back(std::move(p));
  }

  std::map<const SolveProblem*, int> solved;
  for (SolveRun& r : runs) {
    int status = 0;
    ASSERT_EQ(waitpid(r.pid, &status, 0), r.pid);
    SCOPED_TRACE(r.problem->name + ", seed " + std::to_string(r.seed));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(r.log).substr(0, 4000);
    float best = 0;
    ASSERT_TRUE(LastBestCost(ReadAll(r.log), best)) << "no cost printed";
    float reloaded = 0, exact = 0;
    MatchResult m;
    {
      CoutCapture quiet;
      XMLVeskFileLoadAllObject(r.out);
      ASSERT_EQ(gOptimizationObjRegistry.GetNb(), 1);
      ASSERT_EQ(gCrystalRegistry.GetNb(), 1);
      OptimizationObj& optim = gOptimizationObjRegistry.GetObj(0);
      exact = optim.GetLogLikelihood();
      reloaded = CostAsRun(optim);
      m = MatchToReference(gCrystalRegistry.GetObj(0), *r.problem);
      DeleteEverything();
    }
    EXPECT_NEAR(reloaded, best, 1e-4 * std::fabs(best))
        << "the saved structure is not the scored one";
    std::cout << r.problem->name << " seed " << r.seed << ": best cost " << best
              << ", the saved file's " << reloaded << " (" << exact
              << " without the fast functions), " << (m.success ? "solved" : "not solved")
              << " (RMS " << m.rms << " A, max " << m.maxDist
              << " A; largest per element: " << m.detail << ")" << std::endl;
    solved[r.problem] += m.success;
  }
  for (const auto& p : problems) {
    std::cout << p->name << ": " << solved[p.get()] << " of 3 seeds solved" << std::endl;
    EXPECT_EQ(solved[p.get()], 3) << p->name;
  }
  std::error_code ec;
  if (!HasFailure()) fs::remove_all(dir, ec);
}
