#ifndef DREL_TESTS_CORE_ERROR_CHECK_H
#define DREL_TESTS_CORE_ERROR_CHECK_H
// Runs f, which must throw the container error int 0, and returns what it
// wrote to standard output (without allocation report lines).
#include <gtest/gtest.h>

#include <string>

#include "support/capture.h"

namespace DrelTest {

template <class F>
std::string ExpectThrowsIntZero(F f) {
  CoutCapture cap;
  try {
    f();
    ADD_FAILURE() << "no exception thrown";
  } catch (int e) {
    EXPECT_EQ(e, 0);
  }
  return cap.str();
}

}  // namespace DrelTest

#endif
