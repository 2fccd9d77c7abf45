// Test main: the trace is off (threshold above every level) so that tests
// that read standard output see only what they exercise. The trace's own
// tests set the threshold themselves.
#include <gtest/gtest.h>

#include "core/Trace.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Varnex::gDebugLevel = 11;
  Varnex::gDebugLevelActive = 11;
  return RUN_ALL_TESTS();
}
