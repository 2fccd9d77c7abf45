/*
 * Switches the process to a new temporary directory and back, and reads whole files. The working
 * directory is process-wide, so overlapping WorkFolder objects must be nested.
 */
#include "support/work_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace DrelTest {

WorkFolder::WorkFolder(const std::string& prefix) {
  std::string templ = "/tmp/" + prefix + "-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) return;
  mPath = templ;
  mOld = std::filesystem::current_path().string();
  std::filesystem::current_path(mPath);
}

WorkFolder::~WorkFolder() {
  if (mPath.empty()) return;
  // Errors go into ec, so a failed cleanup does not throw from the destructor.
  std::error_code ec;
  std::filesystem::current_path(mOld, ec);
  std::filesystem::remove_all(mPath, ec);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace DrelTest
