/*
 * Composes and applies rotations held as four floats, and carries them to and from XML attributes.
 * Normalize is the common end of the paths that must yield a rotation: construction and XML input
 * when the unit flag is set, and each product whatever the flag. RotateVector does not normalise,
 * so components written from outside need a Normalize call first.
 */
#include "model/Quaternion.h"

#include <cmath>
#include <ostream>

#include "core/Trace.h"
#include "core/XMLVeskTag.h"

namespace Varnex {

Quaternion::Quaternion() : q0(1.f), q1(0.f), q2(0.f), q3(0.f), mIsUnitQuaternion(true) {
  DebugMessage(5, "Quaternion::Quaternion()");
}

Quaternion::Quaternion(float a0, float a1, float a2, float a3, bool isUnitQuaternion)
    : q0(a0), q1(a1), q2(a2), q3(a3), mIsUnitQuaternion(isUnitQuaternion) {
  DebugMessage(5, "Quaternion::Quaternion(q0,q1,q2,q3,unit)");
  if (mIsUnitQuaternion) Normalize();
}

Quaternion::~Quaternion() { DebugMessage(5, "Quaternion::~Quaternion()"); }

Quaternion Quaternion::RotationQuaternion(float angle, float vx, float vy, float vz) {
  DebugMessage(4, "Quaternion::RotationQuaternion()");
  const float n = static_cast<float>(std::sqrt(vx * vx + vy * vy + vz * vz));
  // No axis, no rotation: the identity is the only sound answer.
  if (!(n > 0.f) || !std::isfinite(n)) return Quaternion();
  // Half the angle, because RotateVector applies the quaternion on both sides of the vector. A
  // quarter turn about (0, 0, 2) gives (0.707, 0, 0, 0.707), which takes (1, 0, 0) to (0, 1, 0).
  const float s = std::sin(angle * 0.5f);
  const float c = std::cos(angle * 0.5f);
  return Quaternion(c, vx * s / n, vy * s / n, vz * s / n, true);
}

Quaternion& Quaternion::operator*=(const Quaternion& q) {
  // The old components are saved because each new one is computed from all four.
  const float a0 = q0, a1 = q1, a2 = q2, a3 = q3;
  q0 = a0 * q.q0 - a1 * q.q1 - a2 * q.q2 - a3 * q.q3;
  q1 = a0 * q.q1 + a1 * q.q0 + a2 * q.q3 - a3 * q.q2;
  q2 = a0 * q.q2 + a2 * q.q0 + a3 * q.q1 - a1 * q.q3;
  q3 = a0 * q.q3 + a3 * q.q0 + a1 * q.q2 - a2 * q.q1;
  Normalize();
  return *this;
}

// The whole of t is computed before x, y and z are overwritten. With a norm other than 1 the
// vector is also scaled by the norm squared: (2, 0, 0, 0) makes it four times as long.
void Quaternion::RotateVector(float& x, float& y, float& z) const {
  // t = q (0, v)
  const float t0 = -(q1 * x + q2 * y + q3 * z);
  const float t1 = q0 * x + q2 * z - q3 * y;
  const float t2 = q0 * y - q1 * z + q3 * x;
  const float t3 = q0 * z + q1 * y - q2 * x;
  // v' = vector part of t q*
  x = -t0 * q1 + t1 * q0 - t2 * q3 + t3 * q2;
  y = -t0 * q2 + t2 * q0 + t1 * q3 - t3 * q1;
  z = -t0 * q3 + t3 * q0 - t1 * q2 + t2 * q1;
}

void Quaternion::Normalize() {
  const float n = std::sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
  // Written as a negation so that a NaN norm, which fails every comparison, is caught too.
  if (!(n > 0.f) || !std::isfinite(n)) {
    q0 = 1.f;
    q1 = q2 = q3 = 0.f;
    return;
  }
  q0 /= n;
  q1 /= n;
  q2 /= n;
  q3 /= n;
}

void Quaternion::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(4, "Quaternion::XMLOutput()");
  XMLVeskTag tag("Quaternion", false, true);
  tag.AddAttribute("Q0", XMLValueString(q0));
  tag.AddAttribute("Q1", XMLValueString(q1));
  tag.AddAttribute("Q2", XMLValueString(q2));
  tag.AddAttribute("Q3", XMLValueString(q3));
  tag.AddAttribute("IsUnitQuaternion", mIsUnitQuaternion ? "1" : "0");
  XMLWriteIndent(os, indent);
  os << tag << std::endl;
  DebugExit(4, "Quaternion::XMLOutput()");
}

void Quaternion::XMLInput(std::istream&, const XMLVeskTag& tag) {
  DebugEnter(5, "Quaternion::XMLInput()");
  // Starts from the present values, so an absent attribute leaves its component as it was.
  float v[4] = {q0, q1, q2, q3};
  bool isUnit = mIsUnitQuaternion;
  try {
    static const char* const names[4] = {"Q0", "Q1", "Q2", "Q3"};
    for (int i = 0; i < tag.GetNbAttribute(); ++i) {
      const std::string& name = tag.GetAttributeName(i);
      const std::string& text = tag.GetAttributeValue(i);
      bool done = false;
      for (int k = 0; k < 4 && !done; ++k)
        if (name == names[k]) {
          v[k] = XMLParseFloat(text, "Quaternion " + name);
          done = true;
        }
      if (!done && name == "IsUnitQuaternion")
        isUnit = XMLParseFlag(text, "Quaternion IsUnitQuaternion");
    }
  } catch (...) {
    // Keeps the DebugEnter above matched when a value is refused.
    DebugExit(5, "Quaternion::XMLInput()");
    throw;
  }
  q0 = v[0];
  q1 = v[1];
  q2 = v[2];
  q3 = v[3];
  mIsUnitQuaternion = isUnit;
  // Only after all four are stored, as the norm needs the complete set.
  if (mIsUnitQuaternion) Normalize();
  DebugExit(5, "Quaternion::XMLInput()");
}

}  // namespace Varnex
