#ifndef DREL_TESTS_ZMATRIX_SUPPORT_H
#define DREL_TESTS_ZMATRIX_SUPPORT_H
// Helpers shared by the Z-matrix tests: a crystal with a few atom powers,
// chain Z-matrices, independent geometry and the fixture readers.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Hooks.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "model/ZScatterer.h"
#include "support/capture.h"
#include "support/work_folder.h"

namespace ZTest {

struct Vec {
  double x, y, z;
};
inline Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec Cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Norm(Vec a) { return std::sqrt(Dot(a, a)); }
inline double Distance(Vec a, Vec b) { return Norm(Sub(a, b)); }
// Angle a-b-c at b, radians.
inline double Angle(Vec a, Vec b, Vec c) {
  const Vec u = Sub(a, b), v = Sub(c, b);
  return std::acos(std::max(-1., std::min(1., Dot(u, v) / (Norm(u) * Norm(v)))));
}
// Standard signed torsion a-b-c-d (IUPAC), radians in (-pi, pi].
inline double Torsion(Vec a, Vec b, Vec c, Vec d) {
  const Vec b1 = Sub(b, a), b2 = Sub(c, b), b3 = Sub(d, c);
  const Vec n1 = Cross(b1, b2), n2 = Cross(b2, b3);
  return std::atan2(Norm(b2) * Dot(b1, n2), Dot(n1, n2));
}
// Signed volume of the three bonds from a centre.
inline double ChiralVolume(Vec centre, Vec a, Vec b, Vec c) {
  return Dot(Sub(a, centre), Cross(Sub(b, centre), Sub(c, centre)));
}
// Difference of two angles folded into (-pi, pi].
inline double AngleDiff(double a, double b) { return std::remainder(a - b, 2 * M_PI); }

inline Vec Position(const Varnex::ZScatterer& z, int i) {
  return {z.GetZAtomX(i), z.GetZAtomY(i), z.GetZAtomZ(i)};
}

// A P1 crystal holding the powers C, N, O and H; its scatterers and powers
// go with it. The exception dump is off while it lives.
class ZCrystal : public ::testing::Test {
 protected:
  void SetUp() override {
    mOldSave = Varnex::SetSaveAllObjectsHook(nullptr);
    mCrystal = new Varnex::Crystal(10, 11, 12, "P1");
    for (const char* s : {"C", "N", "O", "H"}) {
      auto* p = new Varnex::ScatteringPowerAtom(s, s, 1.f);
      mCrystal->AddScatteringPower(p);
    }
  }
  void TearDown() override {
    delete mCrystal;
    Varnex::SetSaveAllObjectsHook(mOldSave);
  }
  const Varnex::ScatteringPower* Pow(const std::string& name) {
    return &mCrystal->GetScatteringPower(name);
  }
  // A scatterer owned by the crystal.
  Varnex::ZScatterer& NewZ(const std::string& name = "Z", float x = 0, float y = 0,
                           float z = 0) {
    auto* s = new Varnex::ZScatterer(name, *mCrystal, x, y, z, 0, 0, 0);
    mCrystal->AddScatterer(s);
    return *s;
  }
  // A chain of n carbon rows: each row bonded to the previous one, angle and
  // dihedral rows the two before; the dihedrals vary along the chain.
  Varnex::ZScatterer& Chain(int n, const std::string& name = "Chain") {
    Varnex::ZScatterer& z = NewZ(name, 0.3f, 0.4f, 0.5f);
    DrelTest::CoutCapture quiet;
    for (int k = 0; k < n; ++k)
      z.AddAtom("C" + std::to_string(k), Pow("C"), k >= 1 ? k - 1 : 0, 1.54f,
                k >= 2 ? k - 2 : 0, 1.91f, k >= 3 ? k - 3 : 0, 1.0f + 0.7f * k, 1.f);
    return z;
  }
  // Four carbon rows, the third on top of the second: the fourth row's
  // angle, taken at the second towards the third, is undefined, so the
  // Z-matrix is degenerate.
  Varnex::ZScatterer& Degenerate(const std::string& name) {
    Varnex::ZScatterer& z = NewZ(name);
    DrelTest::CoutCapture quiet;
    z.AddAtom("C0", Pow("C"), 0, 0, 0, 0, 0, 0, 1);
    z.AddAtom("C1", Pow("C"), 0, 1.5f, 0, 0, 0, 0, 1);
    z.AddAtom("C2", Pow("C"), 0, 1.5f, 1, 0.f, 0, 0, 1);  // on top of C1
    z.AddAtom("C3", Pow("C"), 1, 1.5f, 2, 1.9f, 0, 1.f, 1);
    return z;
  }

  Varnex::Crystal* mCrystal = nullptr;
  Varnex::SaveAllObjectsFunction mOldSave = nullptr;
};

inline std::string FixturePath(const std::string& file) {
  return std::string(DREL_SOURCE_DIR) + "/tests/zmatrix/fixtures/" + file;
}

inline std::vector<Vec> ReadXYZ(const std::string& path) {
  std::ifstream in(path);
  std::vector<Vec> out;
  int n = 0;
  std::string line;
  if (!(in >> n)) return out;
  std::getline(in, line);
  std::getline(in, line);
  for (int i = 0; i < n; ++i) {
    std::string symbol;
    Vec v{};
    if (!(in >> symbol >> v.x >> v.y >> v.z)) return {};
    out.push_back(v);
  }
  return out;
}

using DrelTest::ReadWholeFile;

}  // namespace ZTest

#endif
