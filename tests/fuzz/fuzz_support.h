#ifndef DREL_TESTS_FUZZ_FUZZ_SUPPORT_H
#define DREL_TESTS_FUZZ_FUZZ_SUPPORT_H
// What every fuzz entry shares: a finding aborts with a line saying what
// went wrong, and the readers' console chatter is dropped meanwhile.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>

#include "core/Hooks.h"
#include "core/Trace.h"

namespace DrelTest {

[[noreturn]] inline void FuzzFail(const char* target, const char* what,
                                  const std::string& detail) {
  std::fprintf(stderr, "%s: %s:\n%s\n", target, what, detail.c_str());
  std::abort();
}

// While it lives: standard output goes nowhere, the trace is off and no
// exception writes a dump of all objects.
class FuzzQuiet {
 public:
  FuzzQuiet()
      : mOld(std::cout.rdbuf(&mNull)),
        mOldLevel(Varnex::gDebugLevelActive),
        mOldSave(Varnex::SetSaveAllObjectsHook(nullptr)) {
    Varnex::gDebugLevelActive = 11;
  }
  ~FuzzQuiet() {
    Varnex::SetSaveAllObjectsHook(mOldSave);
    Varnex::gDebugLevelActive = mOldLevel;
    std::cout.rdbuf(mOld);
  }
  FuzzQuiet(const FuzzQuiet&) = delete;
  FuzzQuiet& operator=(const FuzzQuiet&) = delete;

 private:
  class NullBuffer : public std::streambuf {
   protected:
    int overflow(int c) override { return c; }
  };
  NullBuffer mNull;
  std::streambuf* mOld;
  int mOldLevel;
  Varnex::SaveAllObjectsFunction mOldSave;
};

}  // namespace DrelTest

#endif
