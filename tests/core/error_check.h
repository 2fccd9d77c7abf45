#ifndef DREL_TESTS_CORE_ERROR_CHECK_H
#define DREL_TESTS_CORE_ERROR_CHECK_H
// Helpers of the container and format tests.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/VeskVector.h"
#include "support/capture.h"

namespace DrelTest {

// A float vector holding the values.
inline Varnex::VeskVector<float> Vec(std::initializer_list<float> values) {
  Varnex::VeskVector<float> v(static_cast<long>(values.size()));
  long i = 0;
  for (float x : values) v(i++) = x;
  return v;
}

// Runs f, which must throw the container error int 0, and returns what it
// wrote to standard output (without allocation report lines).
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
