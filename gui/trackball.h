#ifndef VARNEX_GUI_TRACKBALL_H
#define VARNEX_GUI_TRACKBALL_H
// The virtual trackball of the 3D view: a drag between two points in
// normalised window coordinates (about -1 to 1, x to the right, y upwards)
// becomes the rotation that rolls a ball behind the screen from the first
// point to the second. The ball is a sphere of radius 0.8 near its centre,
// blended into a hyperbolic sheet further out, so a drag off the ball still
// turns smoothly. Quaternions are (x, y, z, w), the scalar part last. No
// toolkit: plain float arrays.
namespace Varnex {

// Compositions since the last renormalisation, shared by every view; GUI
// thread only.
extern int gQuatAddCount;

// The rotation of a drag from (p1x, p1y) to (p2x, p2y); equal points give
// exactly the identity (0, 0, 0, 1).
void Trackball(float q[4], float p1x, float p1y, float p2x, float p2y);
// dest := the rotation q1 followed by q2 (Hamilton product q2 q1). dest may
// be q1 or q2. Every 98th composition renormalises the result.
void AddQuaternions(const float q1[4], const float q2[4], float dest[4]);
// The 4x4 matrix of a unit quaternion, four rows of four in memory order;
// glMultMatrixf reads it column by column.
void BuildRotationMatrix(float m[16], const float q[4]);
// Height of the ball of radius r over (x, y).
float ProjectToSphere(float r, float x, float y);
// Rotation by angle (radian) about axis; the axis is normalised in place.
void AxisToQuaternion(float axis[3], float angle, float q[4]);
// Divides the four components by their sum of squares: cheap, and for a
// length 1 + e close to 1 it gives about 1 - e, which keeps the drift of
// repeated compositions bounded.
void NormaliseQuaternion(float q[4]);

// Three-float vectors.
void Vec3Zero(float v[3]);
void Vec3Set(float v[3], float x, float y, float z);
void Vec3Sub(const float a[3], const float b[3], float out[3]);
void Vec3Copy(const float a[3], float out[3]);
void Vec3Cross(const float a[3], const float b[3], float out[3]);
float Vec3Length(const float v[3]);
void Vec3Scale(float v[3], float s);
void Vec3Normalise(float v[3]);
float Vec3Dot(const float a[3], const float b[3]);
void Vec3Add(const float a[3], const float b[3], float out[3]);

}  // namespace Varnex

#endif
