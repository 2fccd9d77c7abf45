#ifndef DREL_TESTS_FUZZ_FUZZ_SUPPORT_H
#define DREL_TESTS_FUZZ_FUZZ_SUPPORT_H
// What every fuzz entry shares: a finding aborts with a line saying what
// went wrong, and the readers' console chatter is dropped meanwhile; the
// file readers get the bytes through a scratch file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The scratch file of this process, removed at exit. In memory where the
// system has such a folder: truncating a file on disk costs milliseconds,
// far more than the readers.
class FuzzScratchFile {
 public:
  FuzzScratchFile(const char* target, const std::string& name)
      : mTarget(target),
        mPath((Folder() / (name + "_" + std::to_string(::getpid()) + ".txt")).string()) {}
  ~FuzzScratchFile() { std::remove(mPath.c_str()); }
  FuzzScratchFile(const FuzzScratchFile&) = delete;
  FuzzScratchFile& operator=(const FuzzScratchFile&) = delete;
  const std::string& Write(const std::uint8_t* data, std::size_t size) const {
    std::ofstream f(mPath, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!f) FuzzFail(mTarget, "cannot write the scratch file", mPath);
    return mPath;
  }

 private:
  static std::filesystem::path Folder() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
    return std::filesystem::temp_directory_path();
  }
  const char* mTarget;
  std::string mPath;
};

}  // namespace DrelTest

#endif
