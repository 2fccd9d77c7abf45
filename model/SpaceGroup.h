#ifndef VARNEX_MODEL_SPACEGROUP_H
#define VARNEX_MODEL_SPACEGROUP_H
// Space group and asymmetric unit.
//
// SpaceGroup turns a symbol typed by the user or read from a file into the
// symmetry operations the rest of the system uses: symmetric positions,
// lattice (centring) translations, the inversion centre, equivalent
// reflections and systematic absences. All symbol work is done by the sglib
// library; the group keeps the library's operation record (SgOps) itself.
//
// Accepted symbols: a number 1 to 230, a Schoenflies name ("C2h^5"), a
// Hermann-Mauguin symbol with or without blanks ("P 1 21/c 1", "P21/c",
// "Fd-3m", "Fm3m"), optionally followed by an origin or axes extension
// (":1", ":2", ":H", ":R"), or a Hall symbol (" P 2yb", "-P 2ybc").
// Without an extension, groups with two origin choices take origin choice 1
// and rhombohedral groups hexagonal axes; a bare number 3 to 15 gives unique
// axis b.
//
// A text is looked up as a symbol first and parsed as a Hall symbol only
// when the lookup does not know it. So six Hall symbols read as the
// Hermann-Mauguin symbols of other groups: " P 2", " P 4 2", " P 4 -2c",
// " P 3 2", " P 6 2" and " P 6 -2c" (with their blanks removed they are
// "P2", "P42", "P4-2c", "P32", "P62", "P6-2c"), e.g. " P 2" gives P 1 2 1
// (unique axis b), not P 1 1 2. Type the Hermann-Mauguin symbol of the
// setting wanted instead.
//
// A group is always valid: a symbol that cannot be understood prints a
// message, tells the user, and leaves the previous group in place.
//
// Threads: the group is changed in the GUI thread only, never while an
// optimisation reads it; all const members may be called from any thread.
#include <string>

#include "core/RefParType.h"
#include "core/VeskVector.h"
#include "sglib/sglib.h"

namespace Varnex {

class SpaceGroup;

// A box from 0 to (UpperX, UpperY, UpperZ), in fractions of the cell edges,
// that holds at least one copy of every position of a space group (tested on
// a grid of 13 x 13 x 13 points). The crystal's distance table uses it.
class AsymmetricUnit {
 public:
  // The whole cell (0..1 on each axis).
  AsymmetricUnit();
  // Searches the smallest box among the candidate limits 1/8, 1/6, 1/4, 1/3,
  // 1/2, 2/3, 3/4, 1 for each axis. Runs at every change of group.
  void SetSpaceGroup(const SpaceGroup& spg);
  float UpperX() const { return mXmax; }
  float UpperY() const { return mYmax; }
  float UpperZ() const { return mZmax; }

 private:
  float mXmin, mXmax;
  float mYmin, mYmax;
  float mZmin, mZmax;
};

class SpaceGroup {
 public:
  // The group P1.
  SpaceGroup();

  // Rebuilds the group from a symbol (see the header comment). On failure
  // the previous group is rebuilt and the user is told; nothing is thrown.
  // Either way the group's clock is clicked.
  void ChangeSpaceGroup(const std::string& symbol);

  // The symbol text the group was last built from, as it was typed.
  const std::string& GetName() const { return mName; }
  // Number of the tabulated setting (1 to 230), 0 when the group (given by a
  // Hall symbol) matches none.
  int GetSpaceGroupNumber() const { return mSetting.number; }
  // Tabulated setting; its texts are empty strings (never null) when none
  // matched.
  const SpaceGroupSetting& GetSpaceGroupSetting() const { return mSetting; }
  const SgOps& GetSgOps() const { return mSgOps; }
  bool HasInversionCenter() const { return mHasInversionCenter; }
  // Also true for a group without an inversion centre.
  bool IsInversionCenterAtOrigin() const { return mIsInversionCenterAtOrigin; }

  // Lattice translations, the zero translation included (1 when primitive).
  int GetNbTranslationVectors() const { return mSgOps.nLatticeTranslations; }
  // One row per lattice translation (zero translation first), as fractions.
  VeskMatrix<float> GetTranslationVectors() const;

  // (Seitz matrices) x (lattice translations, or 1 when excludeCentring)
  // x (2 with an inversion centre unless excludeInversion, else 1).
  int GetNbSymmetrics(bool excludeInversion = false, bool excludeCentring = false) const;

  // One row (x, y, z) per symmetric position, in this order: lattice
  // translation outer, Seitz matrix inner; with the inversion, the second
  // half repeats the first inverted through the centre, row for row. Rows
  // are not wrapped into the cell unless removeDuplicates, which wraps them
  // into [0, 1) and drops each row that equals (within 1e-5 on each
  // coordinate) an earlier one.
  VeskMatrix<float> GetAllSymmetrics(float x, float y, float z, bool excludeInversion = false,
                                     bool excludeCentring = false,
                                     bool removeDuplicates = false) const;
  // The rows of GetAllSymmetrics(x, y, z, excludeInversion, excludeCentring)
  // into out (GetNbSymmetrics(excludeInversion, excludeCentring) rows of x, y,
  // z), for loops that must not allocate.
  void WriteAllSymmetrics(float x, float y, float z, float* out, bool excludeInversion = false,
                          bool excludeCentring = false) const;

  // 1 when (h2,k2,l2) is carried onto (h1,k1,l1) by a rotation of the group,
  // 2 when only onto its Friedel mate (reported as 1 with an inversion
  // centre), 0 otherwise. Tolerance 0.001 on the summed index differences.
  int AreReflEquiv(float h1, float k1, float l1, float h2, float k2, float l2) const;

  // The distinct reflections equivalent to (h,k,l) under the rotations, in
  // the order of the Seitz matrices; a row equal to the negative of a kept
  // one is skipped. With an inversion centre (or forceFriedelMates), unless
  // omitFriedelMates, the negatives of all rows are appended.
  VeskMatrix<float> GetAllEquivRefl(float h, float k, float l, bool omitFriedelMates = false,
                                    bool forceFriedelMates = false) const;

  // True when the reflection is systematically absent: some operation leaves
  // it unchanged while shifting its phase by a non-integer amount.
  bool IsExtinctRefl(float h, float k, float l) const;

  // Number of Seitz matrices whose rotation leaves (h,k,l) unchanged
  // (lattice translations and the inversion are not counted).
  int GetExpectedIntensityFactor(float h, float k, float l) const;

  const AsymmetricUnit& GetAsymmetricUnit() const { return mAsymmetricUnit; }
  // Clicked at every (re)initialisation, also after a rejected symbol.
  const RefinableObjClock& GetClockSpaceGroup() const { return mClock; }
  // Monoclinic groups (3 to 15): 0 = a, 1 = b, 2 = c. 0 for all others.
  int GetMonoclinicUniqueAxis() const { return mUniqueAxis; }

  // The description, on standard output.
  void Print() const;

 private:
  void InitSpaceGroup(const std::string& symbol);

  std::string mName;
  SgOps mSgOps;
  bool mHasInversionCenter;
  bool mIsInversionCenterAtOrigin;
  SpaceGroupSetting mSetting;
  AsymmetricUnit mAsymmetricUnit;
  RefinableObjClock mClock;
  int mUniqueAxis;
};

}  // namespace Varnex

#endif
