// The space groups of the gemmi fixture, shared by the library tests.
#pragma once

namespace SgTest {

struct GemmiGroup {
  const char* hall;
  int number;
  int centrosymmetric;
  const char* pointGroup;
  int nCentring;
  int nSym;
  int offset;
};

#include "gemmi_groups.inc"

}  // namespace SgTest
