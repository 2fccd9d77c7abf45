#ifndef DREL_TESTS_SUPPORT_READ_FILE_H
#define DREL_TESTS_SUPPORT_READ_FILE_H
// Reading a whole file, for tests and fuzz entries (no test framework needed).
#include <string>

namespace DrelTest {

// The whole content of a file, byte for byte ("" when it cannot be read).
std::string ReadFile(const std::string& path);

}  // namespace DrelTest

#endif
