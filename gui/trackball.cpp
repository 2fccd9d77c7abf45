/*
 * Turns a drag between two points into a rotation. Trackball lifts both points onto a virtual ball
 * and builds a quaternion, AddQuaternions composes two of them, and BuildRotationMatrix expands
 * one into a 4x4 matrix. Quaternions keep the vector part in elements 0 to 2 and the scalar in
 * element 3.
 */
#include "gui/trackball.h"

#include <cmath>

namespace Varnex {

int gQuatAddCount = 0;

namespace {
constexpr float kTrackballSize = 0.8f;
// Compositions between two renormalisations.
constexpr int kRenormCount = 97;
}  // namespace

void Vec3Zero(float v[3]) { v[0] = v[1] = v[2] = 0.f; }

void Vec3Set(float v[3], float x, float y, float z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

void Vec3Sub(const float a[3], const float b[3], float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

void Vec3Copy(const float a[3], float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i];
}

// The products go to locals first, so out may be the same array as a or b.
void Vec3Cross(const float a[3], const float b[3], float out[3]) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  Vec3Set(out, x, y, z);
}

float Vec3Length(const float v[3]) { return std::sqrt(Vec3Dot(v, v)); }

void Vec3Scale(float v[3], float s) {
  for (int i = 0; i < 3; ++i) v[i] *= s;
}

void Vec3Normalise(float v[3]) { Vec3Scale(v, 1.f / Vec3Length(v)); }

float Vec3Dot(const float a[3], const float b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Vec3Add(const float a[3], const float b[3], float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i];
}

// Beyond the switch distance a hyperbola replaces the sphere, whose root would turn negative
// outside the ball. For r = 0.8 the centre gives 0.8 and d = 0.8 gives 0.32 / 0.8 = 0.4.
float ProjectToSphere(float r, float x, float y) {
  const float d = std::sqrt(x * x + y * y);
  if (d < r * 0.70710678118654752f) return std::sqrt(r * r - d * d);
  // The hyperbolic sheet meets the sphere at d = r / sqrt(2).
  const float t = r * 0.70710678118654752f;
  return t * t / d;
}

// Normalises the caller's axis in place, so its contents change; the axis must not have zero
// length.
void AxisToQuaternion(float axis[3], float angle, float q[4]) {
  Vec3Normalise(axis);
  Vec3Copy(axis, q);
  Vec3Scale(q, std::sin(angle / 2.f));
  q[3] = std::cos(angle / 2.f);
}

void Trackball(float q[4], float p1x, float p1y, float p2x, float p2y) {
  // Equal points have a zero cross product, which cannot be normalised, so they return the
  // identity rotation directly.
  if (p1x == p2x && p1y == p2y) {
    Vec3Zero(q);
    q[3] = 1.f;
    return;
  }
  float p1[3], p2[3], axis[3], d[3];
  Vec3Set(p1, p1x, p1y, ProjectToSphere(kTrackballSize, p1x, p1y));
  Vec3Set(p2, p2x, p2y, ProjectToSphere(kTrackballSize, p2x, p2y));
  Vec3Cross(p2, p1, axis);
  Vec3Sub(p1, p2, d);
  // Half the chord over the radius is the sine of half the angle. Points far apart can push it
  // above 1, where asin would give NaN.
  float t = Vec3Length(d) / (2.f * kTrackballSize);
  if (t > 1.f) t = 1.f;
  if (t < -1.f) t = -1.f;
  AxisToQuaternion(axis, 2.f * std::asin(t), q);
}

void NormaliseQuaternion(float q[4]) {
  const float s = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  for (int i = 0; i < 4; ++i) q[i] /= s;
}

// The order matters, since swapping q1 and q2 flips the cross product. The result is gathered in
// sum, so dest may be either input.
void AddQuaternions(const float q1[4], const float q2[4], float dest[4]) {
  float t1[3], t2[3], t3[3], sum[4];
  Vec3Copy(q1, t1);
  Vec3Scale(t1, q2[3]);
  Vec3Copy(q2, t2);
  Vec3Scale(t2, q1[3]);
  Vec3Cross(q2, q1, t3);
  Vec3Add(t1, t2, sum);
  Vec3Add(t3, sum, sum);
  sum[3] = q1[3] * q2[3] - Vec3Dot(q1, q2);
  for (int i = 0; i < 4; ++i) dest[i] = sum[i];
  if (++gQuatAddCount > kRenormCount) {
    gQuatAddCount = 0;
    NormaliseQuaternion(dest);
  }
}

// Expects a unit quaternion; 0, 0, 0, 1 gives the identity matrix.
void BuildRotationMatrix(float m[16], const float q[4]) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  m[0] = 1.f - 2.f * (y * y + z * z);
  m[1] = 2.f * (x * y - z * w);
  m[2] = 2.f * (z * x + y * w);
  m[3] = 0.f;
  m[4] = 2.f * (x * y + z * w);
  m[5] = 1.f - 2.f * (z * z + x * x);
  m[6] = 2.f * (y * z - x * w);
  m[7] = 0.f;
  m[8] = 2.f * (z * x - y * w);
  m[9] = 2.f * (y * z + x * w);
  m[10] = 1.f - 2.f * (y * y + x * x);
  m[11] = 0.f;
  m[12] = m[13] = m[14] = 0.f;
  m[15] = 1.f;
}

}  // namespace Varnex
