// The 3D view's virtual trackball, checked against values computed by hand
// from the ball's geometry (sphere of radius 0.8, hyperbolic sheet beyond
// 0.8 / sqrt(2)).
#include <gtest/gtest.h>

#include <cmath>

#include "gui/trackball.h"

using namespace Varnex;

namespace {

// The composition counter is shared by every caller: each test starts it
// from zero, so no test depends on the ones before.
class Trackball : public ::testing::Test {
 protected:
  void SetUp() override { gQuatAddCount = 0; }
};

void ExpectQuat(const float q[4], float x, float y, float z, float w, float tol = 1e-4f) {
  EXPECT_NEAR(q[0], x, tol);
  EXPECT_NEAR(q[1], y, tol);
  EXPECT_NEAR(q[2], z, tol);
  EXPECT_NEAR(q[3], w, tol);
}

float Length(const float q[4]) {
  return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
}

}  // namespace

TEST_F(Trackball, DragsGiveTheRotationOfTheBallBetweenTheirEnds) {
  float q[4] = {9, 9, 9, 9};
  ::Varnex::Trackball(q, 0.3f, -0.2f, 0.3f, -0.2f);
  EXPECT_EQ(q[0], 0.f);
  EXPECT_EQ(q[1], 0.f);
  EXPECT_EQ(q[2], 0.f);
  EXPECT_EQ(q[3], 1.f);

  // Up by 0.05 from the centre: the ball turns about +x by 2 asin(t), with
  // t = |P1 - P2| / 1.6 and P = (x, y, sqrt(0.64 - x^2 - y^2)).
  const double dz = 0.8 - std::sqrt(0.64 - 0.0025);
  const double t = std::sqrt(0.0025 + dz * dz) / 1.6;
  ::Varnex::Trackball(q, 0, 0, 0, 0.05f);
  ExpectQuat(q, 0.0312653f, 0, 0, 0.9995111f);
  EXPECT_NEAR(q[0], t, 1e-6);
  // Down by the same: the inverse rotation, and the two compose to nothing.
  float back[4];
  ::Varnex::Trackball(back, 0, 0, 0, -0.05f);
  ExpectQuat(back, -0.0312653f, 0, 0, 0.9995111f);
  float r[4];
  AddQuaternions(q, back, r);
  ExpectQuat(r, 0, 0, 0, 1, 1e-6f);
  // Sideways: about -y for a drag to the right.
  ::Varnex::Trackball(q, 0, 0, 0.05f, 0);
  ExpectQuat(q, 0, -0.0312653f, 0, 0.9995111f);
}

TEST_F(Trackball, TheSheetBeyondTheBallAndLongDragsStayBounded) {
  // On the sheet, z = 0.32 / d, continuous with the sphere at d = 0.8/sqrt 2.
  EXPECT_NEAR(ProjectToSphere(0.8f, 2.f, 0.f), 0.16f, 1e-6f);
  const float border = 0.8f * 0.70710678f;
  EXPECT_NEAR(ProjectToSphere(0.8f, border - 1e-4f, 0), ProjectToSphere(0.8f, border + 1e-4f, 0),
              1e-3f);
  // A drag longer than 1.6 units is clamped to a half turn (w = cos(pi/2)).
  float q[4];
  ::Varnex::Trackball(q, -1.5f, 0.f, 1.5f, 0.f);
  EXPECT_NEAR(q[3], 0.f, 1e-6f);
  EXPECT_NEAR(Length(q), 1.f, 1e-6f);
  EXPECT_NEAR(std::fabs(q[1]), 1.f, 1e-6f);
}

TEST_F(Trackball, EveryNinetyEighthCompositionRenormalises) {
  // A quaternion whose length has drifted: only the 98th call divides the
  // result by its sum of squares.
  const float id[4] = {0, 0, 0, 1};
  float q[4] = {0, 0, 0, 1.01f};
  for (int i = 0; i < 97; ++i) AddQuaternions(id, q, q);
  EXPECT_FLOAT_EQ(q[3], 1.01f);
  EXPECT_EQ(gQuatAddCount, 97);
  AddQuaternions(id, q, q);
  EXPECT_FLOAT_EQ(q[3], 1.f / 1.01f);
  EXPECT_EQ(gQuatAddCount, 0);
}

TEST_F(Trackball, CompositionMayWriteOverItsSecondArgument) {
  float a[4], b[4];
  ::Varnex::Trackball(a, 0.1f, 0.2f, -0.3f, 0.25f);
  ::Varnex::Trackball(b, -0.4f, 0.1f, 0.2f, -0.6f);
  float separate[4];
  AddQuaternions(a, b, separate);
  AddQuaternions(a, b, b);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(b[i], separate[i]);

  // The result is the Hamilton product b a: a first, then b. Two quarter
  // turns, about x then about z, carry y to z (z then x would give -x).
  const float s = std::sqrt(0.5f);
  const float qx[4] = {s, 0, 0, s}, qz[4] = {0, 0, s, s};
  float both[4], m[16];
  AddQuaternions(qx, qz, both);
  BuildRotationMatrix(m, both);
  // Rows of m applied to y = (0, 1, 0): column 1.
  EXPECT_NEAR(m[1], 0.f, 1e-6f);
  EXPECT_NEAR(m[5], 0.f, 1e-6f);
  EXPECT_NEAR(m[9], 1.f, 1e-6f);
}

TEST_F(Trackball, TheIdentityGivesTheIdentityMatrix) {
  const float id[4] = {0, 0, 0, 1};
  float m[16];
  BuildRotationMatrix(m, id);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.f : 0.f) << i;
  // A quarter turn about z: rows (0 -1 0), (1 0 0), (0 0 1).
  const float s = std::sqrt(0.5f);
  const float qz[4] = {0, 0, s, s};
  BuildRotationMatrix(m, qz);
  const float expected[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6f) << i;
}
