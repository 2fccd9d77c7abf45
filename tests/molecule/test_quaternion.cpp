// Quaternion: rotations, products and normalisation against closed forms
// (Rodrigues' rotation formula), and the "Quaternion" element.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "core/XMLVeskTag.h"
#include "model/Quaternion.h"

using namespace Varnex;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Holds doubles, so the reference values carry more precision than the float results they are
// compared with.
struct Vec {
  double x, y, z;
};

// Right-handed rotation of v by angle about the axis (Rodrigues), in double.
Vec Rodrigues(Vec v, double angle, Vec axis) {
  // The axis may have any length but not zero, which would divide by zero below; the cases in this
  // document that reach this function have non-null axes.
  const double n = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  const Vec k{axis.x / n, axis.y / n, axis.z / n};
  const double c = std::cos(angle), s = std::sin(angle);
  const double kv = k.x * v.x + k.y * v.y + k.z * v.z;
  const Vec kxv{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
  // The sum is v cos + (k x v) sin + k (k.v)(1 - cos). For v = (1, 0, 0) and a quarter turn about
  // z, the cosine and the dot product vanish and the cross product leaves (0, 1, 0).
  return {v.x * c + kxv.x * s + k.x * kv * (1 - c), v.y * c + kxv.y * s + k.y * kv * (1 - c),
          v.z * c + kxv.z * s + k.z * kv * (1 - c)};
}

// RotateVector overwrites its three float arguments, so the work is done on copies; this lets
// calls be nested, as the composition check does.
Vec Rotate(const Quaternion& q, Vec v) {
  float x = static_cast<float>(v.x), y = static_cast<float>(v.y), z = static_cast<float>(v.z);
  q.RotateVector(x, y, z);
  return {x, y, z};
}

// The tolerance is absolute and applies to each component by itself; 0 demands equality.
void ExpectNear(Vec a, Vec b, double tol, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

// Enough for this element, since its values are all attributes of the one tag.
XMLVeskTag ReadTag(const std::string& text) {
  std::istringstream is(text);
  XMLVeskTag tag;
  is >> tag;
  return tag;
}

}  // namespace

TEST(Quaternion, DefaultIsIdentity) {
  const Quaternion q;
  EXPECT_EQ(q.Q0(), 1.f);
  EXPECT_EQ(q.Q1(), 0.f);
  EXPECT_EQ(q.Q2(), 0.f);
  EXPECT_EQ(q.Q3(), 0.f);
  EXPECT_TRUE(q.IsUnitQuaternion());
  // 1.5, -2 and 3 are exact in float, which is why a tolerance of 0 can hold.
  ExpectNear(Rotate(q, {1.5, -2, 3}), {1.5, -2, 3}, 0, "identity");
}

TEST(Quaternion, RotationQuaternionMatchesRodrigues) {
  // The quarter turn about a non-normalised z axis, then general cases.
  const Quaternion quarter = Quaternion::RotationQuaternion(static_cast<float>(kPi / 2), 0, 0, 2);
  // A quaternion stores half the angle: a turn of pi/2 gives cos(pi/4) and sin(pi/4), both about
  // 0.7071. The axis has length 2, and without normalising it Q3 would come out twice as large.
  EXPECT_NEAR(quarter.Q0(), std::cos(kPi / 4), 1e-7);
  EXPECT_EQ(quarter.Q1(), 0.f);
  EXPECT_EQ(quarter.Q2(), 0.f);
  EXPECT_NEAR(quarter.Q3(), std::sin(kPi / 4), 1e-7);
  ExpectNear(Rotate(quarter, {1, 0, 0}), {0, 1, 0}, 1e-6, "quarter turn");

  struct Case {
    double angle;
    Vec axis;
  };
  // Covers negative angles, a half turn, no turn at all and a very small one, with axes of various
  // lengths.
  const Case cases[] = {{0.3, {1, 0, 0}},       {-1.2, {0, 1, 0}},  {2.5, {1, 2, 3}},
                        {kPi, {0.2, -0.7, 0.1}}, {-3.0, {5, 5, -5}}, {0.0, {1, 1, 0}},
                        {1e-4, {0, 0, 1}}};
  const Vec v{0.7, -1.3, 2.2};
  for (const Case& c : cases) {
    const Quaternion q = Quaternion::RotationQuaternion(
        static_cast<float>(c.angle), static_cast<float>(c.axis.x), static_cast<float>(c.axis.y),
        static_cast<float>(c.axis.z));
    const double norm = std::sqrt(q.Q0() * q.Q0() + q.Q1() * q.Q1() + q.Q2() * q.Q2() +
                                  q.Q3() * q.Q3());
    EXPECT_NEAR(norm, 1.0, 1e-6) << "angle " << c.angle;
    // Near 2.2 neighbouring floats are about 2.4e-7 apart, so the tolerance leaves room for
    // roughly eight such steps.
    ExpectNear(Rotate(q, v), Rodrigues(v, c.angle, c.axis), 2e-6, "angle " + std::to_string(c.angle));
  }
}

TEST(Quaternion, ProductAppliesTheRightFactorFirst) {
  const struct {
    double a, b;
    Vec axisA, axisB;
  } cases[] = {{0.4, 1.1, {0, 0, 1}, {1, 0, 0}},
               {-2.0, 0.7, {1, 1, 0}, {0, 1, 1}},
               {3.0, -3.0, {1, -2, 0.5}, {-0.3, 0.2, 1}}};
  const Vec v{1.2, 0.4, -0.9};
  for (const auto& c : cases) {
    const Quaternion b = Quaternion::RotationQuaternion(
        static_cast<float>(c.b), static_cast<float>(c.axisB.x), static_cast<float>(c.axisB.y),
        static_cast<float>(c.axisB.z));
    Quaternion ab = Quaternion::RotationQuaternion(
        static_cast<float>(c.a), static_cast<float>(c.axisA.x), static_cast<float>(c.axisA.y),
        static_cast<float>(c.axisA.z));
    // Copied before the product, because *= replaces its left operand.
    const Quaternion a = ab;
    ab *= b;
    // Rotating by a*b = rotating by b, then by a.
    ExpectNear(Rotate(ab, v), Rotate(a, Rotate(b, v)), 2e-6, "composition");
    // The check above compares the class only with itself; this one uses the independent formula.
    // The inner call turns by b, matching the right factor acting first.
    ExpectNear(Rotate(ab, v), Rodrigues(Rodrigues(v, c.b, c.axisB), c.a, c.axisA), 3e-6,
               "closed form");
  }
  // The Hamilton product of basis quaternions: i*j = k, j*i = -k.
  Quaternion i(0, 1, 0, 0, false), j(0, 0, 1, 0, false);
  // Works on copies so that i and j stay usable for the reversed product. The sign of Q3 depends
  // on the order, so swapped factors would fail here.
  Quaternion ij = i;
  ij *= j;
  EXPECT_FLOAT_EQ(ij.Q3(), 1.f);
  Quaternion ji = j;
  ji *= i;
  EXPECT_FLOAT_EQ(ji.Q3(), -1.f);
}

TEST(Quaternion, NormalisationAndDegenerateInput) {
  // The norm of (1, 1, 1, 1) is 2, so each component becomes 0.5.
  Quaternion q(1, 1, 1, 1, true);
  for (float c : {q.Q0(), q.Q1(), q.Q2(), q.Q3()}) EXPECT_FLOAT_EQ(c, 0.5f);
  Quaternion raw(2, 0, 0, 0, false);
  EXPECT_EQ(raw.Q0(), 2.f);  // not a unit quaternion: kept as given
  raw.Normalize();
  EXPECT_EQ(raw.Q0(), 1.f);
  // What cannot be normalised, and a null rotation axis, give the identity.
  Quaternion zero(0, 0, 0, 0, false);
  zero.Normalize();
  EXPECT_EQ(zero.Q0(), 1.f);
  // A division by the zero norm would give NaN, which fails this comparison as well.
  EXPECT_EQ(zero.Q1() + zero.Q2() + zero.Q3(), 0.f);
  const Quaternion noAxis = Quaternion::RotationQuaternion(1.f, 0, 0, 0);
  EXPECT_EQ(noAxis.Q0(), 1.f);
  EXPECT_FALSE(std::isnan(noAxis.Q1()));
}

TEST(Quaternion, XmlOutputAndInput) {
  std::ostringstream os;
  Quaternion().XMLOutput(os, 2);
  // An indent of 2 gives four spaces, two per level, and the element ends its own line.
  EXPECT_EQ(os.str(), "    <Quaternion Q0=\"1\" Q1=\"0\" Q2=\"0\" Q3=\"0\" IsUnitQuaternion=\"1\"/>\n");

  // A unit quaternion is normalised on input, another kept as read.
  Quaternion q;
  // Empty on purpose: the element closes itself, so reading must need nothing beyond the tag.
  std::istringstream none;
  q.XMLInput(none, ReadTag("<Quaternion Q0=\"2\" Q1=\"0\" Q2=\"0\" Q3=\"0\" IsUnitQuaternion=\"1\"/>"));
  EXPECT_EQ(q.Q0(), 1.f);
  q.XMLInput(none, ReadTag("<Quaternion Q0=\"2\" Q1=\"0\" Q2=\"0\" Q3=\"0\" IsUnitQuaternion=\"0\"/>"));
  EXPECT_EQ(q.Q0(), 2.f);
  EXPECT_FALSE(q.IsUnitQuaternion());

  // Round trip of a general rotation, to the six digits written.
  const Quaternion r = Quaternion::RotationQuaternion(0.9f, 1, -2, 0.5f);
  std::ostringstream text;
  r.XMLOutput(text, 0);
  Quaternion back;
  back.XMLInput(none, ReadTag(text.str()));
  EXPECT_NEAR(back.Q0(), r.Q0(), 1e-6);
  EXPECT_NEAR(back.Q1(), r.Q1(), 1e-6);
  EXPECT_NEAR(back.Q2(), r.Q2(), 1e-6);
  EXPECT_NEAR(back.Q3(), r.Q3(), 1e-6);

  // Bad values are refused and change nothing.
  for (const char* bad : {"<Quaternion Q0=\"1\" Q1=\"abc\"/>", "<Quaternion Q0=\"nan\"/>",
                          "<Quaternion Q0=\"1\" IsUnitQuaternion=\"2\"/>"}) {
    // Starts as (0, 1, 0, 0) so that a partial read would show. In the first case Q0 = 1 is valid
    // and only Q1 is bad; storing values one by one would leave Q0 at 1 instead of 0.
    Quaternion keep(0, 1, 0, 0, true);
    EXPECT_THROW(keep.XMLInput(none, ReadTag(bad)), XMLInputError) << bad;
    EXPECT_EQ(keep.Q0(), 0.f) << bad;
    EXPECT_EQ(keep.Q1(), 1.f) << bad;
  }
}
