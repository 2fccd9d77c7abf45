#ifndef VARNEX_MODEL_QUATERNION_H
#define VARNEX_MODEL_QUATERNION_H
// Quaternion: the orientation of a molecule, a rotation quaternion with q0
// the real part and (q1, q2, q3) the vector part. A plain value class.
//
// The norm is not kept at 1 by the class itself: the molecule's orientation
// parameters write the components directly, so callers normalise after
// composing rotations. The "unit" flag says the quaternion is meant to be a
// rotation: construction and XML input then normalise it.
#include <iosfwd>

namespace Varnex {

class XMLVeskTag;

class Quaternion {
 public:
  // The identity (1, 0, 0, 0), unit.
  Quaternion();
  // Normalised when isUnitQuaternion is true.
  Quaternion(float a0, float a1, float a2, float a3, bool isUnitQuaternion);
  ~Quaternion();

  // The rotation by `angle` (radians) about (vx, vy, vz), which need not be
  // normalised. A null axis gives the identity.
  static Quaternion RotationQuaternion(float angle, float vx, float vy, float vz);

  // this = this * q (Hamilton product, this on the left), then Normalize.
  // Rotating a vector by the result applies q first, then the former this.
  Quaternion& operator*=(const Quaternion& q);
  // v = q v q* (q* the conjugate): a rotation only for a unit quaternion.
  void RotateVector(float& x, float& y, float& z) const;
  // Divides by the norm. A zero (or non-finite) norm, which no rotation has,
  // gives the identity instead of a division by zero.
  void Normalize();

  const float& Q0() const { return q0; }
  const float& Q1() const { return q1; }
  const float& Q2() const { return q2; }
  const float& Q3() const { return q3; }
  // Writable: the molecule's orientation parameters point at these.
  float& Q0() { return q0; }
  float& Q1() { return q1; }
  float& Q2() { return q2; }
  float& Q3() { return q3; }
  bool IsUnitQuaternion() const { return mIsUnitQuaternion; }

  // <Quaternion Q0=".." Q1=".." Q2=".." Q3=".." IsUnitQuaternion="1"/>
  void XMLOutput(std::ostream& os, int indent = 0) const;
  // Reads the attributes of the (empty) element whose tag the caller has
  // read; nothing more is read from the stream. Values are checked
  // strictly (XMLInputError); the quaternion changes only when all are sound.
  void XMLInput(std::istream& is, const XMLVeskTag& tag);

 private:
  float q0, q1, q2, q3;
  bool mIsUnitQuaternion;
};

}  // namespace Varnex

#endif
