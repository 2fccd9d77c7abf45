// Helpers of the space-group library tests: the full operation set of a
// record and of a gemmi fixture entry, as sorted lists.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "sglib/sglib.h"

namespace SgTest {

// Rotation (9 ints) then translation (3 ints, twelfths, 0..11).
using Op = std::array<int, 12>;

inline int Mod12(int v)
{
  return ((v % 12) + 12) % 12;
}

// Every operation {(R, T + t)} and, with an inversion, {(-R, t_inv - T - t)},
// in the order the record yields them (duplicates kept so callers can see
// them).
inline std::vector<Op> Expand(const SgOps& ops)
{
  std::vector<Op> all;
  for (int l = 0; l < ops.nLatticeTranslations; l++)
    for (int i = 0; i < ops.nSeitz; i++)
      for (int inv = 0; inv < ops.inversionFlag; inv++) {
        Op op;
        const SeitzMatrix& m = ops.seitz[i];
        for (int k = 0; k < 9; k++) op[k] = inv ? -m.rotation[k] : m.rotation[k];
        for (int k = 0; k < 3; k++) {
          int t = m.translation[k] + ops.latticeTranslations[l][k];
          op[9 + k] = Mod12(inv ? ops.inversionTranslation[k] - t : t);
        }
        all.push_back(op);
      }
  return all;
}

inline std::vector<Op> Sorted(std::vector<Op> v)
{
  std::sort(v.begin(), v.end());
  return v;
}

inline std::string Text(const Op& op)
{
  SeitzMatrix m;
  for (int k = 0; k < 9; k++) m.rotation[k] = op[k];
  for (int k = 0; k < 3; k++) m.translation[k] = op[9 + k];
  const char* t = RTMx2XYZ(&m, 1, 12, 0, 0, 1, nullptr, nullptr, 0);
  return t ? t : "?";
}

inline std::string Text(const std::vector<Op>& ops)
{
  std::string s;
  for (const Op& op : ops) s += Text(op) + "  ";
  return s;
}

// Parses a Hall symbol into a fresh record (the parser adds to the record it
// is given).
inline int ParseNew(const char* text, SgOps* ops, int flags = SgHall_Pedantic)
{
  SgOpsReset(ops);
  return SgOpsParseHall(text, ops, flags);
}

// Clears the first-error message so the next message can be seen.
inline void ClearError()
{
  gSgErrorMessage = nullptr;
}

inline std::string Error()
{
  return gSgErrorMessage ? gSgErrorMessage : "";
}

}  // namespace SgTest
