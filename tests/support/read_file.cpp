/*
 * Reads a file by streaming its buffer into a string.
 */
#include "support/read_file.h"

#include <fstream>
#include <sstream>

namespace DrelTest {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // Unopened and empty files both insert nothing, so callers cannot distinguish them.
  text << in.rdbuf();
  return text.str();
}

}  // namespace DrelTest
