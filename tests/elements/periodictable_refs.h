// The reference values of python3-periodictable that the element tests
// compare with (the generated fixture and its record types).
#pragma once

struct F0Reference {
  const char* label;
  float s;
  float f0;
};
struct ResonantReference {
  const char* label;
  float energy;
  float fprime;
  float fsecond;
};
#include "periodictable_fixture.inc"
