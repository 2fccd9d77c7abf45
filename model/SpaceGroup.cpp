/*
 * Turns a space group symbol into symmetry operations and uses them to answer questions about
 * positions and reflections. InitSpaceGroup parses the symbol into mSgOps, then derives the
 * inversion flags, the asymmetric unit and the unique axis; the query methods only read that
 * state. Translations are stored in twelfths of a cell edge and become fractions on division by
 * 12. Matrices, lattice translations and inversion are kept apart: the position methods combine
 * all three, while the reflection methods loop over the matrices and, where inversion matters,
 * treat it as a sign change.
 */
#include "model/SpaceGroup.h"

#include <cmath>
#include <iostream>
#include <vector>

#include "core/Trace.h"
#include "core/VarnexException.h"

namespace Varnex {

namespace {

// Print streams these pointers and InitSpaceGroup walks the Hall text character by character, so
// none may be null.
void FillEmptyTexts(SpaceGroupSetting& s) {
  if (s.schoenflies == nullptr) s.schoenflies = "";
  if (s.qualifier == nullptr) s.qualifier = "";
  if (s.hermannMauguin == nullptr) s.hermannMauguin = "";
  if (s.hall == nullptr) s.hall = "";
}

void InformUser(const std::string& text) { InformUserHook.load()(text); }

// (h,k,l).R: a reflection transforms with the rotation on its right.
inline void ReflTimesRot(float h, float k, float l, const int* r, float& h2, float& k2,
                         float& l2) {
  // The matrix is stored row by row, so each result uses one column. With r = {0,-1,0, 1,0,0,
  // 0,0,1}, (1,2,3) gives (2,-1,3).
  h2 = h * r[0] + k * r[3] + l * r[6];
  k2 = h * r[1] + k * r[4] + l * r[7];
  l2 = h * r[2] + k * r[5] + l * r[8];
}

}  // namespace

// ---------------------------------------------------------------------------
AsymmetricUnit::AsymmetricUnit()
    : mXmin(0.f), mXmax(1.f), mYmin(0.f), mYmax(1.f), mZmin(0.f), mZmax(1.f) {}

// Searches for the smallest box at the origin, with edges from a fixed list, that holds at least
// one image of each of 2197 test points. The test is a sampling, and the box may hold several
// images of one point.
void AsymmetricUnit::SetSpaceGroup(const SpaceGroup& spg) {
  DebugEnter(5, "AsymmetricUnit::SetSpaceGroup(SpGroup)");
  mXmin = mYmin = mZmin = 0.f;
  mXmax = mYmax = mZmax = 1.f;
  if (spg.GetSpaceGroupNumber() == 1) {
    DebugExit(5, "AsymmetricUnit::SetSpaceGroup(SpGroup)");
    return;
  }
  // The images of the test points do not depend on the box: compute them
  // once, wrapped into [0,1), instead of once per tested box.
  const long nbSym = spg.GetNbSymmetrics();
  const long nbPoint = 13 * 13 * 13;
  std::vector<float> images(static_cast<size_t>(nbPoint * nbSym * 3));
  {
    float* p = images.data();
    for (int i = 0; i < 13; ++i)
      for (int j = 0; j < 13; ++j)
        for (int k = 0; k < 13; ++k) {
          const float x = i / 13.f + 0.01f, y = j / 13.f + 0.01f, z = k / 13.f + 0.01f;
          // Must return exactly nbSym rows, duplicates included, because the search below steps
          // through the images with a fixed stride of nbSym * 3.
          const VeskMatrix<float> sym = spg.GetAllSymmetrics(x, y, z);
          const float* s = sym.data();
          for (long n = 0; n < nbSym * 3; ++n) {
            const float v = s[n] + 10.f;
            *p++ = v - std::floor(v);
          }
        }
  }
  const float candidates[8] = {0.125f, 1.f / 6.f, 0.25f, 1.f / 3.f, 0.5f, 2.f / 3.f, 0.75f, 1.f};
  // The whole cell is the starting answer. For P -1 the search accepts 0.5 x 1 x 1, then 1 x 0.5 x
  // 1, then 1 x 1 x 0.5, all of volume 0.5, and keeps the last.
  float bestVolume = 1.f;
  for (const float X : candidates)
    for (const float Y : candidates)
      for (const float Z : candidates) {
        // Larger Z only grows the volume. A box as small as the best one is
        // still tried, so the last such box in this order wins.
        if (X * Y * Z - 0.0001f > bestVolume) break;
        bool covered = true;
        const float* p = images.data();
        for (long n = 0; n < nbPoint && covered; ++n, p += nbSym * 3) {
          bool inside = false;
          for (long s = 0; s < nbSym; ++s) {
            const float* q = p + 3 * s;
            // Lower bounds need no test: the images lie in [0,1) and the box starts at 0.
            if (q[0] < X && q[1] < Y && q[2] < Z) {
              inside = true;
              break;
            }
          }
          covered = inside;
        }
        if (covered) {
          DebugMessage(2, "->ACCEPTED:" << X << " " << Y << " " << Z);
          mXmax = X;
          mYmax = Y;
          mZmax = Z;
          bestVolume = X * Y * Z;
          break;
        }
      }
  DebugMessage(5, "->Finished Generating Asymmetric Unit, with:");
  DebugMessage(10, "     0 <= x <= " << mXmax);
  DebugMessage(10, "     0 <= y <= " << mYmax);
  DebugMessage(10, "     0 <= z <= " << mZmax);
  DebugExit(5, "AsymmetricUnit::SetSpaceGroup(SpGroup)");
}

// ---------------------------------------------------------------------------
SpaceGroup::SpaceGroup()
    : mName("P1"), mHasInversionCenter(false), mIsInversionCenterAtOrigin(true), mUniqueAxis(0) {
  SgOpsReset(&mSgOps);
  SgClearSetting(&mSetting);
  // mName is already P1, so if this first build failed, InitSpaceGroup would throw rather than
  // fall back on a group that was never built.
  InitSpaceGroup("P1");
}

void SpaceGroup::ChangeSpaceGroup(const std::string& symbol) {
  DebugMessage(5, "SpaceGroup::ChangeSpaceGroup():" << symbol);
  InitSpaceGroup(symbol);
}

// A symbol that cannot be understood normally does not throw: one nested call rebuilds the
// previous group and the user is informed. Callers must not take a normal return as proof that the
// new symbol was accepted.
void SpaceGroup::InitSpaceGroup(const std::string& symbol) {
  DebugEnter(5, "SpaceGroup::InitSpaceGroup():" << symbol);
  InformUser("Initializing spacegroup: " + symbol);

  SgOpsReset(&mSgOps);
  SpaceGroupSetting setting;
  SgClearSetting(&setting);
  bool ok = false;
  // Table symbols are tried first, then the text as a Hall symbol. The setting stays local until
  // the build succeeds, but mSgOps is overwritten at once, which is why a failure needs a rebuild.
  if (SgOpsLookupSymbol('A', symbol.c_str(), &setting) > 0) {
    ok = SgOpsParseHall(setting.hall, &mSgOps, SgHall_Pedantic) >= 0;
  } else if (SgOpsParseHall(symbol.c_str(), &mSgOps, SgHall_Pedantic) >= 0) {
    // Success is a non-negative return (the number of generators): a
    // centred lattice without generators (" C 1") or a change of basis of
    // " P 1" has none and is still a group.
    ok = true;
    if (SgOpsMatchSetting(&mSgOps, &setting) <= 0) SgClearSetting(&setting);
  }
  if (!ok) {
    std::cout << "An Error occured ! Cannot build SpaceGroup Info :"
              << "Cannot understand Spacegroup Symbol !";
    // The stored symbol built the current group, so it always builds again;
    // only a broken symbol library could reject it, and then there is no
    // group to fall back on.
    if (symbol == mName) {
      DebugExit(5, "SpaceGroup::InitSpaceGroup():failed");
      ThrowVarnexException("SpaceGroup::InitSpaceGroup(): cannot build the space group ", symbol);
    }
    const std::string previous = mName;
    InitSpaceGroup(previous);
    InformUser("Could not understand spacegroup symbol: " + symbol);
    DebugExit(5, "SpaceGroup::InitSpaceGroup():rejected");
    return;
  }
  FillEmptyTexts(setting);
  mSetting = setting;
  mName = symbol;

  mHasInversionCenter = mSgOps.inversionFlag == 2;
  // A group without a centre also gives true, so this flag alone does not show that a centre
  // exists.
  mIsInversionCenterAtOrigin =
      !mHasInversionCenter || (mSgOps.inversionTranslation[0] == 0 &&
                               mSgOps.inversionTranslation[1] == 0 &&
                               mSgOps.inversionTranslation[2] == 0);

  // Needs mSgOps and mHasInversionCenter to be set already, since it counts and generates images
  // through this object.
  mAsymmetricUnit.SetSpaceGroup(*this);

  mUniqueAxis = 0;
  // Numbers 3 to 15 are the monoclinic groups. The first axis letter in the Hall symbol decides:
  // "-P 2ybc" gives 1, and a symbol without such a letter keeps 2.
  if (mSetting.number >= 3 && mSetting.number <= 15) {
    mUniqueAxis = 2;
    for (const char* c = mSetting.hall; *c != 0; ++c) {
      if (*c == 'x') {
        mUniqueAxis = 0;
        break;
      }
      if (*c == 'y') {
        mUniqueAxis = 1;
        break;
      }
      if (*c == 'z') break;
    }
  }

  Print();
  mClock.Click();
  InformUser("Initializing spacegroup: " + symbol + "... Done");
  DebugMessage(4, "SpaceGroup::InitSpaceGroup():End");
  DebugExit(5, "SpaceGroup::InitSpaceGroup():" << symbol);
}

VeskMatrix<float> SpaceGroup::GetTranslationVectors() const {
  const int nb = mSgOps.nLatticeTranslations;
  VeskMatrix<float> t(nb, 3);
  for (int i = 0; i < nb; ++i)
    for (int j = 0; j < 3; ++j) t(i, j) = mSgOps.latticeTranslations[i][j] / 12.f;
  return t;
}

// The count is a plain product. F m -3 m has 24 matrices, 4 lattice translations and a centre: 24
// * 4 * 2 = 192, or 24 with both exclusions.
int SpaceGroup::GetNbSymmetrics(bool excludeInversion, bool excludeCentring) const {
  const int nbTrans = excludeCentring ? 1 : mSgOps.nLatticeTranslations;
  const int nbInv = (mHasInversionCenter && !excludeInversion) ? 2 : 1;
  return mSgOps.nSeitz * nbTrans * nbInv;
}

// The buffer p needs room for 3 * GetNbSymmetrics floats, counted with the same flags. Row t *
// nSeitz + m belongs to lattice translation t and matrix m. Coordinates are not wrapped into the
// cell.
void SpaceGroup::WriteAllSymmetrics(float x, float y, float z, float* p, bool excludeInversion,
                                    bool excludeCentring) const {
  const int nbMat = mSgOps.nSeitz;
  const int nbTrans = excludeCentring ? 1 : mSgOps.nLatticeTranslations;
  const int nbInv = (mHasInversionCenter && !excludeInversion) ? 2 : 1;
  float* const first = p;
  for (int t = 0; t < nbTrans; ++t) {
    const int* lt = mSgOps.latticeTranslations[t];
    for (int m = 0; m < nbMat; ++m) {
      const int* r = mSgOps.seitz[m].rotation;
      const int* tr = mSgOps.seitz[m].translation;
      *p++ = r[0] * x + r[1] * y + r[2] * z + tr[0] / 12.f + lt[0] / 12.f;
      *p++ = r[3] * x + r[4] * y + r[5] * z + tr[1] / 12.f + lt[1] / 12.f;
      *p++ = r[6] * x + r[7] * y + r[8] * z + tr[2] / 12.f + lt[2] / 12.f;
    }
  }
  // Inverts the finished rows, so row half + i is the inverse of row i. With an inversion
  // translation of 6, x = 0.1 gives 0.5 - 0.1 = 0.4.
  if (nbInv == 2) {
    const long half = static_cast<long>(nbMat) * nbTrans;
    const float* src = first;
    float* dst = first + 3 * half;
    const int* it = mSgOps.inversionTranslation;
    for (long i = 0; i < half; ++i, src += 3, dst += 3) {
      dst[0] = it[0] / 12.f - src[0];
      dst[1] = it[1] / 12.f - src[1];
      dst[2] = it[2] / 12.f - src[2];
    }
  }
}

// With removeDuplicates the coordinates are wrapped and the row count depends on the position: in
// P -1 a general point gives two rows, the origin one. Callers that match rows to operations need
// it off.
VeskMatrix<float> SpaceGroup::GetAllSymmetrics(float x, float y, float z, bool excludeInversion,
                                               bool excludeCentring,
                                               bool removeDuplicates) const {
  const long nbRow = GetNbSymmetrics(excludeInversion, excludeCentring);
  VeskMatrix<float> coords(nbRow, 3);
  WriteAllSymmetrics(x, y, z, coords.data(), excludeInversion, excludeCentring);
  if (!removeDuplicates) return coords;

  DebugMessage(5, "SpaceGroup::GetAllSymmetrics():Removing identical atoms");
  float* c = coords.data();
  for (long i = 0; i < 3 * nbRow; ++i) {
    // Truncation keeps the sign, hence the second step: -1.25 becomes -0.25, then 0.75.
    c[i] -= std::trunc(c[i]);
    if (c[i] < 0.f) c[i] += 1.f;
  }
  // A row is dropped when any earlier row (kept or not) is the same point.
  std::vector<char> keep(static_cast<size_t>(nbRow), 1);
  long nbKept = 0;
  for (long j = 0; j < nbRow; ++j) {
    for (long k = 0; k < j; ++k) {
      if (std::fabs(c[3 * j] - c[3 * k]) < 1e-5f && std::fabs(c[3 * j + 1] - c[3 * k + 1]) < 1e-5f &&
          std::fabs(c[3 * j + 2] - c[3 * k + 2]) < 1e-5f) {
        keep[j] = 0;
        break;
      }
    }
    nbKept += keep[j];
  }
  VeskMatrix<float> unique(nbKept, 3);
  long n = 0;
  for (long j = 0; j < nbRow; ++j) {
    if (!keep[j]) continue;
    unique(n, 0) = c[3 * j];
    unique(n, 1) = c[3 * j + 1];
    unique(n, 2) = c[3 * j + 2];
    ++n;
  }
  return unique;
}

// Returns 1 for equivalent reflections, 2 when they are related only through a sign change in a
// group without a centre, and 0 otherwise. (1,0,0) and (-1,0,0) give 2 in P1 but 1 in P -1.
int SpaceGroup::AreReflEquiv(float h1, float k1, float l1, float h2, float k2, float l2) const {
  int equiv = 0;
  for (int m = 0; m < mSgOps.nSeitz; ++m) {
    float h, k, l;
    ReflTimesRot(h2, k2, l2, mSgOps.seitz[m].rotation, h, k, l);
    if (std::fabs(h1 - h) + std::fabs(k1 - k) + std::fabs(l1 - l) < 0.001f) {
      equiv = 1;
      break;
    }
    // No break here: a later matrix may still give the exact match, which takes precedence.
    if (std::fabs(h1 + h) + std::fabs(k1 + k) + std::fabs(l1 + l) < 0.001f) equiv = 2;
  }
  if (equiv == 2 && mHasInversionCenter) equiv = 1;
  return equiv;
}

// Collects one reflection per pair of opposites, even when a rotation produces both. The opposites
// are then appended in the same order, so row nb + i is minus row i. omitFriedelMates wins over
// forceFriedelMates.
VeskMatrix<float> SpaceGroup::GetAllEquivRefl(float h0, float k0, float l0, bool omitFriedelMates,
                                              bool forceFriedelMates) const {
  std::vector<float> kept;
  kept.reserve(3 * mSgOps.nSeitz);
  for (int m = 0; m < mSgOps.nSeitz; ++m) {
    float h, k, l;
    ReflTimesRot(h0, k0, l0, mSgOps.seitz[m].rotation, h, k, l);
    bool known = false;
    for (size_t i = 0; i < kept.size() && !known; i += 3) {
      known = std::fabs(h - kept[i]) + std::fabs(k - kept[i + 1]) + std::fabs(l - kept[i + 2]) <
                  0.001f ||
              std::fabs(h + kept[i]) + std::fabs(k + kept[i + 1]) + std::fabs(l + kept[i + 2]) <
                  0.001f;
    }
    if (known) continue;
    kept.push_back(h);
    kept.push_back(k);
    kept.push_back(l);
  }
  const long nb = static_cast<long>(kept.size() / 3);
  const bool friedel = (mHasInversionCenter || forceFriedelMates) && !omitFriedelMates;
  VeskMatrix<float> refl(friedel ? 2 * nb : nb, 3);
  for (long i = 0; i < nb; ++i)
    for (int j = 0; j < 3; ++j) {
      refl(i, j) = kept[3 * i + j];
      if (friedel) refl(nb + i, j) = -kept[3 * i + j];
    }
  return refl;
}

// A reflection is extinct when an operation maps it onto itself but shifts its phase by a fraction
// of a turn. For a twofold screw axis along b with translation 6, (0,1,0) shifts by 6/12 and is
// extinct, while (0,2,0) shifts by a full turn and is not.
bool SpaceGroup::IsExtinctRefl(float h, float k, float l) const {
  // For integer indices this adds whole turns, which leave the fraction unchanged, plus 0.001, so
  // that a sum rounded just below an integer does not wrap to 0.999 and pass for a shift.
  const float shift = 3.f * (std::fabs(h) + std::fabs(k) + std::fabs(l)) + 0.001f;
  const int* it = mSgOps.inversionTranslation;
  for (int m = 0; m < mSgOps.nSeitz; ++m) {
    const SeitzMatrix& sm = mSgOps.seitz[m];
    float h2, k2, l2;
    ReflTimesRot(h, k, l, sm.rotation, h2, k2, l2);
    const float hT = h * sm.translation[0] + k * sm.translation[1] + l * sm.translation[2];
    const bool same = std::fabs(h - h2) + std::fabs(k - k2) + std::fabs(l - l2) < 0.01f;
    const bool sameInverted =
        mHasInversionCenter && std::fabs(h + h2) + std::fabs(k + k2) + std::fabs(l + l2) < 0.01f;
    if (!same && !sameInverted) continue;
    for (int t = 0; t < mSgOps.nLatticeTranslations; ++t) {
      const int* lt = mSgOps.latticeTranslations[t];
      const float phi = h * lt[0] + k * lt[1] + l * lt[2] + hT;
      if (same) {
        float phase = phi / 12.f + shift;
        phase -= std::floor(phase);
        if (phase > 0.01f) return true;
      }
      if (sameInverted) {
        // This is the same operation followed by the inversion: the phase changes sign and the
        // inversion's translation is added. As (h2,k2,l2) is minus (h,k,l) here, the leading minus
        // restores the sign of the index.
        float phase = (-(h2 * it[0] + k2 * it[1] + l2 * it[2]) - phi) / 12.f + shift;
        phase -= std::floor(phase);
        if (phase > 0.01f) return true;
      }
    }
  }
  return false;
}

// Counts the matrices that leave the reflection unchanged; centring and inversion do not enter.
// With a twofold axis along b, (0,1,0) gives 2 and (1,1,1) gives 1.
int SpaceGroup::GetExpectedIntensityFactor(float h, float k, float l) const {
  int nb = 0;
  for (int m = 0; m < mSgOps.nSeitz; ++m) {
    float h2, k2, l2;
    ReflTimesRot(h, k, l, mSgOps.seitz[m].rotation, h2, k2, l2);
    if (std::fabs(h - h2) + std::fabs(k - k2) + std::fabs(l - l2) < 0.001f) ++nb;
  }
  return nb;
}

void SpaceGroup::Print() const {
  std::cout << "SpaceGroup:" << std::endl;
  std::cout << "  Schoenflies symbol = " << mSetting.schoenflies << std::endl;
  std::cout << "  Hermann-Maugin symbol = " << mSetting.hermannMauguin << std::endl;
  std::cout << "  Hall symbol = " << mSetting.hall << std::endl;
  std::cout << "  SgNumber = " << mSetting.number << std::endl;
  std::cout << "  Number of Seitz Matrix = " << mSgOps.nSeitz << std::endl;
  std::cout << "  Number of Translation Vectors = " << mSgOps.nLatticeTranslations << std::endl;
  std::cout << "  List of Seitz Matrices : " << std::endl;
  for (int m = 0; m < mSgOps.nSeitz; ++m) {
    // A buffer of our own: the library's static one is shared by all callers.
    char buffer[80];
    const char* text =
        RTMx2XYZ(&mSgOps.seitz[m], 1, SgOps_STBF, 0, 0, 1, nullptr, buffer, sizeof(buffer));
    std::cout << "    " << (text != nullptr ? text : "") << std::endl;
  }
  if (mHasInversionCenter) {
    const int* it = mSgOps.inversionTranslation;
    // The inversion maps x to t - x, whose fixed point is t / 2: a stored translation of 6 puts
    // the centre at 0.25.
    std::cout << "  There is an inversion center at " << it[0] / 12.f * 0.5f << " "
              << it[1] / 12.f * 0.5f << " " << it[2] / 12.f * 0.5f << std::endl;
  }
  if (mSgOps.nLatticeTranslations > 0) {
    std::cout << "  List of Translation vectors :" << std::endl;
    for (int t = 0; t < mSgOps.nLatticeTranslations; ++t) {
      const int* lt = mSgOps.latticeTranslations[t];
      std::cout << "     " << lt[0] / 12.f << "," << lt[1] / 12.f << "," << lt[2] / 12.f
                << std::endl;
    }
  }
}

}  // namespace Varnex
