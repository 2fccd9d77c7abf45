#ifndef DREL_TESTS_IO_SUPPORT_H
#define DREL_TESTS_IO_SUPPORT_H
// What the XML file tests share: a fixture that runs each test in a fresh
// temporary folder with the console captured and deletes every top-level
// object a test left behind; loading and saving through memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture.h"
#include "support/loaded_objects.h"
#include "support/work_folder.h"

namespace DrelTest {

constexpr double kDeg = 3.14159265358979323846 / 180.;

// The whole content of a file.
std::string FileText(const std::string& fileName);
// The text with its first `from` replaced (a failure when there is none).
std::string Replace(std::string text, const std::string& from, const std::string& to);

// A file that a load must refuse: with a message holding `message`
// (and the file name "bad.xml"), the objects in memory and their saved text
// as they were before.
struct RefusedLoad {
  const char* what;
  std::string text;
  const char* message;
};
void ExpectRefused(const RefusedLoad& c, const std::vector<const void*>& before,
                   const std::string& savedBefore);

class IoTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Saves what is in memory, loads it back into an empty memory and expects
  // the same text again; returns that text.
  std::string RoundTrip();

  WorkFolder* mFolder = nullptr;
  CoutCapture* mCout = nullptr;
};

}  // namespace DrelTest

#endif
