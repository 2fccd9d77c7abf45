/*
 * Models a molecule as free Cartesian atoms tied together by bond, bond angle and dihedral
 * restraints, and turns it into fractional scattering components for a crystal. The molecule owns
 * its atoms and restraints; its coordinates, position, occupancy and orientation are also
 * registered as refinable parameters that point straight at the stored floats. Edits click clocks,
 * and the component list and the restraint cost are rebuilt only when a clock they depend on is
 * newer. Reading XML adds elements one by one and rolls back on failure, so atoms must precede the
 * restraints that name them. Copying goes through the same XML text.
 */
#include "model/Molecule.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "core/Trace.h"
#include "core/XMLVeskTag.h"
#include "model/Crystal.h"

namespace Varnex {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 2.f * 3.1415927f;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

// Arc cosine of a cosine that may have left [-1, 1] by rounding.
float SafeAcos(float c) {
  if (c >= 1.f) return 0.f;
  if (c > -1.f) return static_cast<float>(std::acos(static_cast<double>(c)));
  return kPi;
}

// A dihedral deviation brought into [-pi, pi].
float WrapAngle(float d) {
  // At most one turn is added or taken off, which is enough for the difference of two angles that
  // each lie in [-pi, pi]. For d = -6.2, adding a turn gives about 0.083, which is smaller in size
  // and is kept. The strict comparison leaves exactly pi or -pi as it is.
  if (std::fabs(d + kTwoPi) < std::fabs(d)) d += kTwoPi;
  if (std::fabs(d - kTwoPi) < std::fabs(d)) d -= kTwoPi;
  return d;
}

// 0 within [ideal - delta, ideal + delta], else the squared deviation beyond
// the band in units of sigma.
float FlatBottomCost(float x, float ideal, float delta, float sigma, bool wrap) {
  // The upper edge is tried first, then the lower one. With ideal 1.50, delta 0.05 and sigma 0.01,
  // x = 1.60 is 0.05 above the band and costs 25, x = 1.40 is 0.05 below it and costs 25, and x =
  // 1.52 costs 0.
  float d = x - (ideal + delta);
  // Without the wrap, angles on either side of the pi seam would look a full turn apart. For x =
  // -3.1, ideal 3.1 and delta 0.01, the raw difference is -6.21 and the wrapped one about 0.07.
  if (wrap) d = WrapAngle(d);
  if (d > 0.f) return (d / sigma) * (d / sigma);
  d = x - (ideal - delta);
  if (wrap) d = WrapAngle(d);
  if (d >= 0.f) return 0.f;
  return (d / sigma) * (d / sigma);
}

// Sigma divides every cost: 0 (or less) would give an infinite cost.
void CheckSigma(float sigma, const std::string& where, const std::string& name) {
  // Written as a negated test so that NaN, for which each comparison is false, is refused too;
  // infinity needs the second check.
  if (!(sigma > 0.f) || !std::isfinite(sigma))
    ThrowVarnexException(where, name, ": sigma must be a positive number, not ",
                         XMLValueString(sigma));
}

// The atom of that name in the molecule, for a restraint being read.
MolAtom& AtomForRestraint(Molecule& mol, const std::string& name, const std::string& what) {
  // FindAtom() searches from the newest atom back and answers rend() for no match. A missing name
  // is reported here as an input error, unlike GetAtom(), which throws the general exception.
  auto it = mol.FindAtom(name);
  if (it == mol.GetAtomList().rend())
    throw XMLInputError("XML: " + what + ": Molecule " + mol.GetName() + " has no atom named \"" +
                        name + "\"");
  return **it;
}

// Names of the restraint with N atoms, at index N - 2.
const char* const kRestraintClass[3] = {"MolBond", "MolBondAngle", "MolDihedralAngle"};
// The element names differ from the class names used in traces and messages: these are what
// WriteElement() puts in the file and what Molecule::XMLInput() compares with, so the two must
// stay in step.
const char* const kRestraintElement[3] = {"Bond", "BondAngle", "DihedralAngle"};
// The bond reader traces at the default level, the angle readers below it.
const int kRestraintReadTraceLevel[3] = {10, 4, 5};
// Shared by the writer and the reader; a restraint of N atoms uses the first N entries.
const char* const kRestraintAtomNames[4] = {"Atom1", "Atom2", "Atom3", "Atom4"};

}  // namespace

// ===========================================================================
// MolAtom

MolAtom::MolAtom(float x, float y, float z, const ScatteringPower* pow, const std::string& name,
                 Molecule& mol)
    : mName(name),
      mX(x),
      mY(y),
      mZ(z),
      mOccupancy(1.f),
      mpScattPow(pow),
      mpMol(&mol),
      mpWXObj(nullptr) {
  DebugMessage(4, "MolAtom::MolAtom()");
}

MolAtom::~MolAtom() {}

void MolAtom::SetOccupancy(float occupancy) {
  // The check comes before the assignment, so a refused value leaves the old occupancy in place.
  RequireFinite(occupancy, "MolAtom::SetOccupancy(): ", mName, "the occupancy");
  mOccupancy = occupancy;
}

void MolAtom::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(4, "MolAtom::XMLOutput()");
  XMLVeskTag tag("Atom", false, true);
  tag.AddAttribute("Name", mName);
  // A dummy atom has no scattering power to take a name from. The attribute is then left out, and
  // on reading its absence keeps the null power that Molecule::XMLInput() gave the new atom.
  if (!IsDummy()) tag.AddAttribute("ScattPow", mpScattPow->GetName());
  tag.AddAttribute("x", XMLValueString(mX));
  tag.AddAttribute("y", XMLValueString(mY));
  tag.AddAttribute("z", XMLValueString(mZ));
  tag.AddAttribute("Occup", XMLValueString(mOccupancy));
  XMLWriteIndent(os, indent);
  os << tag << std::endl;
  DebugExit(4, "MolAtom::XMLOutput()");
}

void MolAtom::XMLInput(std::istream&, const XMLVeskTag& tag) {
  DebugEnter(10, "MolAtom::XMLInput()");
  // Attributes are gathered in locals that start from the current values: one missing from the tag
  // keeps its old value, and a failure halfway leaves the atom untouched.
  std::string name = mName;
  const ScatteringPower* pow = mpScattPow;
  float xyzo[4] = {mX, mY, mZ, mOccupancy};
  try {
    static const char* const numbers[4] = {"x", "y", "z", "Occup"};
    for (int i = 0; i < tag.GetNbAttribute(); ++i) {
      const std::string& attr = tag.GetAttributeName(i);
      const std::string& text = tag.GetAttributeValue(i);
      if (attr == "Name") {
        name = text;
      } else if (attr == "ScattPow") {
        // Newest of that name first, as the registry's lookup; an unknown
        // name is a load error of the file, not a reason to dump.
        const ObjRegistry<ScatteringPower>& powers =
            mpMol->GetCrystal().GetScatteringPowerRegistry();
        // Cleared first because the loop below runs only while nothing has been found; otherwise
        // the atom's present power would end the search at once.
        pow = nullptr;
        for (int k = powers.GetNb() - 1; k >= 0 && pow == nullptr; --k)
          if (powers.GetObj(k).GetName() == text) pow = &powers.GetObj(k);
        if (pow == nullptr)
          throw XMLInputError("XML: Atom " + name + ": the crystal " +
                              mpMol->GetCrystal().GetName() + " has no scattering power \"" +
                              text + "\"");
      } else {
        // An attribute name that matches none of the four is ignored.
        for (int k = 0; k < 4; ++k)
          if (attr == numbers[k]) xyzo[k] = XMLParseFloat(text, "Atom " + name + " " + attr);
      }
    }
  } catch (...) {
    DebugExit(10, "MolAtom::XMLInput()");
    throw;
  }
  // Reached only when the whole tag was accepted. The coordinates are written directly, past the
  // refinable parameters, so the caller has to click the clocks and rename the parameters, as
  // Molecule::XMLInput() does.
  mName = name;
  mpScattPow = pow;
  mX = xyzo[0];
  mY = xyzo[1];
  mZ = xyzo[2];
  mOccupancy = xyzo[3];
  DebugExit(10, "MolAtom::XMLInput()");
}

WXMolAtom* MolAtom::WXCreate(wxWindow* parent) {
  DebugEnter(5, "MolAtom::WXCreate()");
  mpWXObj = MolAtomPanelHooks::Create(parent, *this);
  DebugExit(5, "MolAtom::WXCreate()");
  return mpWXObj;
}

void MolAtom::WXDelete() {
  // The pointer is cleared afterwards, so a second call does nothing.
  if (mpWXObj != nullptr) MolAtomPanelHooks::Destroy(mpWXObj);
  mpWXObj = nullptr;
}

// ===========================================================================
// Geometry

float GetBondLength(const MolAtom& a, const MolAtom& b) {
  const float dx = a.GetX() - b.GetX(), dy = a.GetY() - b.GetY(), dz = a.GetZ() - b.GetZ();
  return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz)));
}

float GetBondAngle(const MolAtom& a, const MolAtom& b, const MolAtom& c) {
  // Both vectors start at b, the vertex. For u = (1, 0, 0) and v = (0, 1, 0) the product uv is 0
  // and the angle pi/2.
  const float ux = a.GetX() - b.GetX(), uy = a.GetY() - b.GetY(), uz = a.GetZ() - b.GetZ();
  const float vx = c.GetX() - b.GetX(), vy = c.GetY() - b.GetY(), vz = c.GetZ() - b.GetZ();
  const float uu = ux * ux + uy * uy + uz * uz;
  const float vv = vx * vx + vy * vy + vz * vz;
  const float uv = ux * vx + uy * vy + uz * vz;
  // The small term keeps coincident atoms finite (cos 0, so pi/2). The
  // cosine is a float, so collinear atoms give exactly 0 or pi.
  return SafeAcos(uv / static_cast<float>(std::sqrt(static_cast<double>(uu * vv) + 1e-6)));
}

// The angle is the one between the normals of the planes a-b-c and b-c-d, signed by the side on
// which d lies. With a = (1, 0, 0), b at the origin, c = (0, 0, 1) and d = (0, 1, 1), the normals
// are (0, -1, 0) and (1, 0, 0), which gives pi/2; sense is 1, so the result is +pi/2. Moving d to
// (0, -1, 1) turns sense to -1 and the result to -pi/2.
float GetDihedralAngle(const MolAtom& a, const MolAtom& b, const MolAtom& c, const MolAtom& d) {
  // u = a - b, w = c - b, v = d - c
  const float ux = a.GetX() - b.GetX(), uy = a.GetY() - b.GetY(), uz = a.GetZ() - b.GetZ();
  const float wx = c.GetX() - b.GetX(), wy = c.GetY() - b.GetY(), wz = c.GetZ() - b.GetZ();
  const float vx = d.GetX() - c.GetX(), vy = d.GetY() - c.GetY(), vz = d.GetZ() - c.GetZ();
  // n1 = u x w, n2 = v x w
  const float n1x = uy * wz - uz * wy, n1y = uz * wx - ux * wz, n1z = ux * wy - uy * wx;
  const float n2x = vy * wz - vz * wy, n2y = vz * wx - vx * wz, n2z = vx * wy - vy * wx;
  const float n11 = n1x * n1x + n1y * n1y + n1z * n1z;
  const float n22 = n2x * n2x + n2y * n2y + n2z * n2z;
  const float n12 = n1x * n2x + n1y * n2y + n1z * n2z;
  const float phi =
      SafeAcos(n12 / static_cast<float>(std::sqrt(static_cast<double>(n11 * n22) + 1e-6)));
  // Sense of rotation: (b - a) . ((c - b) x (d - c)), which is
  // -u . (w x v) = u . (v x w) = u . n2. Negative: anticlockwise.
  const float sense = ux * n2x + uy * n2y + uz * n2z;
  // A sense of exactly 0, as for four atoms in one plane without rounding, keeps the positive
  // sign, so a flat trans arrangement gives +pi and not -pi.
  return sense < 0.f ? -phi : phi;
}

// ===========================================================================
// Restraints

template <class Derived, class Panel, int N>
MolRestraintBase<Derived, Panel, N>::MolRestraintBase(MolAtom* const (&atoms)[N], float value,
                                                      float sigma, float delta, Molecule& mol)
    : mValue0(value), mDelta(delta), mSigma(sigma), mpMol(&mol), mpWXObj(nullptr) {
  // The atoms have to be stored before CheckSigma() is called, since the name passed to it is
  // built from them.
  for (int k = 0; k < N; ++k) mvpAtom[k] = atoms[k];
  const std::string where =
      std::string(kRestraintClass[N - 2]) + "::" + kRestraintClass[N - 2] + "()";
  // Only the dihedral's construction is traced.
  const bool traced = N == 4;
  if (traced) DebugEnter(5, where);
  try {
    // Throwing from the constructor means that no restraint with a bad sigma comes into being, so
    // PutInRestraint() has nothing to undo. The catch block only balances the trace.
    CheckSigma(sigma, where + ":", GetName());
  } catch (...) {
    if (traced) DebugExit(5, where);
    throw;
  }
  if (traced) DebugExit(5, where);
}

template <class Derived, class Panel, int N>
std::string MolRestraintBase<Derived, Panel, N>::GetName() const {
  // Built afresh on each call, so it follows a renamed atom: atoms C1, C2 and C3 give "C1-C2-C3".
  std::string name = mvpAtom[0]->GetName();
  for (int k = 1; k < N; ++k) name += "-" + mvpAtom[k]->GetName();
  return name;
}

template <class Derived, class Panel, int N>
float MolRestraintBase<Derived, Panel, N>::GetValue() const {
  // The branch is chosen at compile time, so a bond is never compiled with an index beyond its two
  // atoms. Angles come back in radians.
  if constexpr (N == 2)
    return GetBondLength(*mvpAtom[0], *mvpAtom[1]);
  else if constexpr (N == 3)
    return GetBondAngle(*mvpAtom[0], *mvpAtom[1], *mvpAtom[2]);
  else
    return GetDihedralAngle(*mvpAtom[0], *mvpAtom[1], *mvpAtom[2], *mvpAtom[3]);
}

// The result is a cost: 0 inside the tolerance band and growing outside it. Nothing is cached
// here; the molecule caches the total in its own GetLogLikelihood().
template <class Derived, class Panel, int N>
float MolRestraintBase<Derived, Panel, N>::GetLogLikelihood() const {
  DebugEnter(2, kRestraintClass[N - 2] << "::GetLogLikelihood():");
  // Only a dihedral's deviation is wrapped: a bond angle lies in [0, pi].
  const float cost = FlatBottomCost(GetValue(), mValue0, mDelta, mSigma, N == 4);
  DebugExit(2, kRestraintClass[N - 2] << "::GetLogLikelihood():" << cost);
  return cost;
}

template <class Derived, class Panel, int N>
void MolRestraintBase<Derived, Panel, N>::WriteElement(std::ostream& os, int indent,
                                                       const char* extraName,
                                                       float extra) const {
  DebugEnter(4, kRestraintClass[N - 2] << "::XMLOutput()");
  const bool isAngle = N > 2;
  // Angles are held in radians and written in degrees, and delta and sigma are scaled along with
  // the value. An angle of 1.5708 is written as about 90; lengths pass through unchanged.
  const double scale = isAngle ? kRadToDeg : 1.0;
  XMLVeskTag tag(kRestraintElement[N - 2], false, true);
  for (int k = 0; k < N; ++k) tag.AddAttribute(kRestraintAtomNames[k], mvpAtom[k]->GetName());
  tag.AddAttribute(isAngle ? "Angle" : "Length", XMLValueString(mValue0 * scale));
  tag.AddAttribute("Delta", XMLValueString(mDelta * scale));
  tag.AddAttribute("Sigma", XMLValueString(mSigma * scale));
  // The extra attribute is written without the degree factor, whatever the kind of restraint.
  if (extraName != nullptr) tag.AddAttribute(extraName, XMLValueString(extra));
  XMLWriteIndent(os, indent);
  os << tag << std::endl;
  DebugExit(4, kRestraintClass[N - 2] << "::XMLOutput()");
}

template <class Derived, class Panel, int N>
void MolRestraintBase<Derived, Panel, N>::ReadElement(const XMLVeskTag& tag,
                                                      const char* extraName, float* extra) {
  const int level = kRestraintReadTraceLevel[N - 2];
  DebugEnter(level, kRestraintClass[N - 2] << "::XMLInput():");
  const bool isAngle = N > 2;
  const char* const valueName = isAngle ? "Angle" : "Length";
  const std::string what = tag.GetName();
  // As with an atom, everything is read into locals first and stored at the end. What the tag
  // leaves out keeps the value the restraint already has, which for one just made by
  // Molecule::XMLInput() is the placeholder given there.
  MolAtom* atom[N];
  for (int k = 0; k < N; ++k) atom[k] = mvpAtom[k];
  float value = mValue0, delta = mDelta, sigma = mSigma, more = extra ? *extra : 0.f;
  try {
    // Angles are degrees in the file.
    auto read = [&](const std::string& text, const std::string& name) {
      // Used for the value, Delta and Sigma alike, so for angles all three are converted: 120
      // becomes about 2.0944.
      const float v = XMLParseFloat(text, what + " " + name);
      return isAngle ? static_cast<float>(v * kDegToRad) : v;
    };
    for (int i = 0; i < tag.GetNbAttribute(); ++i) {
      const std::string& name = tag.GetAttributeName(i);
      const std::string& text = tag.GetAttributeValue(i);
      bool done = false;
      for (int k = 0; k < N && !done; ++k)
        if (name == kRestraintAtomNames[k]) {
          atom[k] = &AtomForRestraint(*mpMol, text, what + " " + name);
          done = true;
        }
      // An atom attribute needs no further comparison. Other unknown names fall through the tests
      // below and are ignored.
      if (done) continue;
      if (name == valueName)
        value = read(text, name);
      else if (name == "Delta")
        delta = read(text, name);
      else if (name == "Sigma")
        sigma = read(text, name);
    }
    // Tested after the loop because the attributes may come in any order. Sigma is a divisor in
    // the cost, and this path does not pass through the constructor's check again.
    if (!(sigma > 0.f))
      throw XMLInputError("XML: " + what + " of Molecule " + mpMol->GetName() +
                          ": Sigma must be positive, not " + XMLValueString(sigma));
    // The extra attribute is read in a pass of its own, after the check on sigma, and is not
    // converted from degrees.
    if (extraName != nullptr)
      for (int i = 0; i < tag.GetNbAttribute(); ++i)
        if (tag.GetAttributeName(i) == extraName)
          more = XMLParseFloat(tag.GetAttributeValue(i), what + " " + extraName);
  } catch (...) {
    DebugExit(level, kRestraintClass[N - 2] << "::XMLInput():");
    throw;
  }
  // Nothing in the restraint has changed up to this point. The molecule's clocks are not clicked
  // here, so the caller must do it or a cached cost would stay in use.
  for (int k = 0; k < N; ++k) mvpAtom[k] = atom[k];
  mValue0 = value;
  mDelta = delta;
  mSigma = sigma;
  if (extra != nullptr) *extra = more;
  DebugExit(level, kRestraintClass[N - 2] << "::XMLInput():" << GetName());
}

template <class Derived, class Panel, int N>
Panel* MolRestraintBase<Derived, Panel, N>::WXCreate(wxWindow* parent) {
  DebugEnter(5, kRestraintClass[N - 2] << "::WXCreate()");
  // The hooks work on the concrete restraint type, hence the downcast; it holds because each
  // instantiation names the class derived from it as Derived.
  mpWXObj = PanelHooks<Derived, Panel>::Create(parent, static_cast<Derived&>(*this));
  DebugExit(5, kRestraintClass[N - 2] << "::WXCreate()");
  return mpWXObj;
}

template <class Derived, class Panel, int N>
void MolRestraintBase<Derived, Panel, N>::WXDelete() {
  if (mpWXObj != nullptr) PanelHooks<Derived, Panel>::Destroy(mpWXObj);
  mpWXObj = nullptr;
}

// The member bodies live in this source file, so other units can link only to the instantiations
// listed here. A new kind of restraint needs a line here and entries in the tables indexed by N -
// 2.
template class MolRestraintBase<MolBond, WXMolBond, 2>;
template class MolRestraintBase<MolBondAngle, WXMolBondAngle, 3>;
template class MolRestraintBase<MolDihedralAngle, WXMolDihedralAngle, 4>;

MolBond::MolBond(MolAtom& atom1, MolAtom& atom2, float length, float sigma, float delta,
                 Molecule& mol, float bondOrder)
    : MolRestraintBase({&atom1, &atom2}, length, sigma, delta, mol), mBondOrder(bondOrder) {}

// The bond order is the one value a bond has beyond the common ones, so it travels as the extra
// attribute.
void MolBond::XMLOutput(std::ostream& os, int indent) const {
  WriteElement(os, indent, "BondOrder", mBondOrder);
}

void MolBond::XMLInput(std::istream&, const XMLVeskTag& tag) {
  // The address is passed so that the bond order is stored together with the rest, and only if the
  // whole tag is accepted.
  ReadElement(tag, "BondOrder", &mBondOrder);
}

// The middle atom is the vertex and becomes Atom2, which GetBondAngle() and FindBondAngle() rely
// on. The angle, sigma and delta are in radians.
MolBondAngle::MolBondAngle(MolAtom& atom1, MolAtom& vertex, MolAtom& atom3, float angle,
                           float sigma, float delta, Molecule& mol)
    : MolRestraintBase({&atom1, &vertex, &atom3}, angle, sigma, delta, mol) {}

void MolBondAngle::XMLOutput(std::ostream& os, int indent) const { WriteElement(os, indent); }

void MolBondAngle::XMLInput(std::istream&, const XMLVeskTag& tag) { ReadElement(tag); }

// The order of the atoms matters: atom2 and atom3 form the axis about which the angle is measured.
MolDihedralAngle::MolDihedralAngle(MolAtom& atom1, MolAtom& atom2, MolAtom& atom3,
                                   MolAtom& atom4, float angle, float sigma, float delta,
                                   Molecule& mol)
    : MolRestraintBase({&atom1, &atom2, &atom3, &atom4}, angle, sigma, delta, mol) {}

void MolDihedralAngle::XMLOutput(std::ostream& os, int indent) const {
  WriteElement(os, indent);
}

void MolDihedralAngle::XMLInput(std::istream&, const XMLVeskTag& tag) { ReadElement(tag); }

// ===========================================================================
// Molecule: construction, copy, identity

Molecule::Molecule(Crystal& crystal, const std::string& name)
    : RefinableObj(), Scatterer() {
  DebugMessage(5, "Molecule::Molecule()");
  // The name has to be set before InitMolecule(), which builds the parameter names from it. At
  // this point SetName() finds no parameters to rename.
  SetName(name);
  SetCrystal(crystal);
  InitMolecule();
}

Molecule::Molecule(const Molecule& old)
    : RefinableObj(), Scatterer() {
  DebugMessage(5, "Molecule::Molecule(old)");
  // The crystal must be known before XMLInput() below, as each atom looks up its scattering power
  // there by name. InitMolecule() must also come first, because XMLInput() expects the position
  // and occupancy parameters to exist.
  mpCrystal = old.mpCrystal;
  InitMolecule();
  // Going through text gives the copy its own atoms and restraints that point at those atoms, not
  // at the old ones. It carries over only what XMLOutput() writes and XMLInput() reads, so a new
  // member has to be added to both to be copied.
  std::stringstream text;
  old.XMLOutput(text, 0);
  XMLVeskTag tag;
  // This takes the opening tag off the stream; XMLInput() expects to start just behind it.
  text >> tag;
  XMLInput(text, tag);
}

Molecule::~Molecule() {
  DebugEnter(5, "Molecule::~Molecule():" << mName);
  // The panel first: its rows' fields still name the atoms' parameters,
  // which go below (the base would delete the panel only after them).
  WXDelete();
  for (MolAtom* atom : mAtomList) delete atom;
  for (MolBond* bond : mBondList) delete bond;
  for (MolBondAngle* angle : mBondAngleList) delete angle;
  for (MolDihedralAngle* angle : mDihedralAngleList) delete angle;
  // Atoms and restraints taken out earlier were only set aside, so pointers to them stayed valid
  // until now.
  for (MolAtom* atom : mRemovedAtomList) delete atom;
  // Only coordinate parameters and restraints end up here, all owned.
  for (Restraint* item : mRemovedRestraintList) delete item;
  mAtomList.clear();
  mBondList.clear();
  mBondAngleList.clear();
  mDihedralAngleList.clear();
  // The base must not see the restraints that are gone.
  mvpRestraint.clear();
  DebugExit(5, "Molecule::~Molecule()");
}

void Molecule::InitMolecule() {
  const RefParType* axisType[3] = {gRefParTypeTranslationX, gRefParTypeTranslationY,
                                   gRefParTypeTranslationZ};
  static const char* const axisSuffix[3] = {"_x", "_y", "_z"};
  for (int i = 0; i < 3; ++i) {
    // The parameter keeps the address of the live float, and FindPar() and GetPar() find it again
    // by that address. The members must therefore stay where they are as long as the parameter
    // exists.
    RefinablePar par(mName + axisSuffix[i], &mXYZ(i), 0.f, 1.f, axisType[i],
                     REFPAR_DERIV_STEP_ABSOLUTE, false, false, true, true, 1.f, 1.f);
    // A change made through the parameter clicks this clock, which both the component list and the
    // restraint cost compare with.
    par.AssignClock(mClockScatterer);
    AddPar(par);
  }
  {
    RefinablePar par(mName + "_Occ", &mOccupancy, 0.f, 1.f, gRefParTypeOccupancy,
                     REFPAR_DERIV_STEP_ABSOLUTE, true, true, true, false, 1.f, 1.f);
    par.AssignClock(mClockScatterer);
    AddPar(par);
  }
  // The four components are free parameters of their own, so they can leave unit length during a
  // refinement; UpdateScattCompList() normalises a copy before it rotates.
  float* q[4] = {&mOrientation.Q0(), &mOrientation.Q1(), &mOrientation.Q2(), &mOrientation.Q3()};
  static const char* const qSuffix[4] = {"Q0", "Q1", "Q2", "Q3"};
  for (int i = 0; i < 4; ++i) {
    RefinablePar par(mName + qSuffix[i], q[i], 0.f, 1.f, gRefParTypeOrientation,
                     REFPAR_DERIV_STEP_ABSOLUTE, false, false, true, false, 1.f, 1.f);
    par.SetGlobalOptStep(0.04f);
    par.AssignClock(mClockScatterer);
    AddPar(par);
  }
  mConformParamSet = CreateParamSet("saved parameters for local minimization");
  InitOptions();
}

void Molecule::InitOptions() {
  DebugMessage(10, "Molecule::InitOptions()");
  // Static, so that the pointers handed to Init() remain valid for the rest of the program.
  static const std::string name("Flexibility Model");
  static const std::string choices[5] = {"Free Atoms & Restraints", "Rigid Body",
                                         "Rigid body (relaxed)", "Torsion Angles",
                                         "Torsion Angles (relaxed)"};
  mFlexModel.Init(5, &name, choices);
}

Molecule* Molecule::CreateCopy() const {
  DebugMessage(5, "Molecule::CreateCopy()" << mName);
  // The new molecule belongs to the caller.
  return new Molecule(*this);
}

const std::string& Molecule::GetClassName() const {
  static const std::string name("Molecule");
  return name;
}

void Molecule::SetName(const std::string& name) {
  // The base sets mName first, since the parameter names below are put together from it.
  RefinableObj::SetName(name);
  // The parameters carry the molecule's name; a molecule named after it was
  // made (read from a file, copied) must not keep the nameless ones.
  const float* value[8] = {&mXYZ(0),          &mXYZ(1),          &mXYZ(2),
                           &mOccupancy,       &mOrientation.Q0(), &mOrientation.Q1(),
                           &mOrientation.Q2(), &mOrientation.Q3()};
  // Each suffix belongs to the address at the same position above, and the names must agree with
  // those given in InitMolecule().
  static const char* const suffix[8] = {"_x", "_y", "_z", "_Occ", "Q0", "Q1", "Q2", "Q3"};
  for (int i = 0; i < 8; ++i) {
    // A negative index means that the parameter is not registered, as when the constructor sets
    // the name before InitMolecule() has run.
    const long k = FindPar(value[i]);
    if (k >= 0) GetParByIndex(k).SetName(mName + suffix[i]);
  }
}

// An atom read from XML is added without a name, so its parameters start out as "_x", "_y" and
// "_z". Once the name C1 is known, this turns them into "C1_x" and so on.
void Molecule::RenameAtomPars(MolAtom& atom) {
  const float* value[3] = {&atom.X(), &atom.Y(), &atom.Z()};
  static const char* const suffix[3] = {"_x", "_y", "_z"};
  for (int i = 0; i < 3; ++i) {
    const long k = FindPar(value[i]);
    if (k >= 0) GetParByIndex(k).SetName(atom.GetName() + suffix[i]);
  }
}

void Molecule::Print() const {
  DebugMessage(5, "Molecule::Print()");
  XMLOutput(std::cout, 0);
}

// Nothing is left to do here: InitMolecule() and AddAtom() register the parameters themselves.
void Molecule::InitRefParList() {}

WXRefinableObj* Molecule::WXCreate(wxWindow* parent) {
  DebugEnter(5, "Molecule::WXCreate()");
  WXRefinableObj* panel = RefinableObj::WXCreate(parent);
  DebugExit(5, "Molecule::WXCreate()");
  return panel;
}

// ===========================================================================
// Molecule: XML

void Molecule::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(4, "Molecule::XMLOutput():" << mName);
  XMLVeskTag tag("Molecule", false, false);
  tag.AddAttribute("Name", mName);
  XMLWriteIndent(os, indent);
  os << tag << std::endl;

  mOrientation.XMLOutput(os, indent + 1);
  // The parameters are found by address and written under the short names below, not under their
  // own, which contain the molecule's name. XMLInput() matches on the same four short names.
  const float* value[4] = {mXYZ.data(), mXYZ.data() + 1, mXYZ.data() + 2, &mOccupancy};
  static const char* const parName[4] = {"x", "y", "z", "Occup"};
  for (int i = 0; i < 4; ++i) {
    XMLWriteIndent(os, indent + 1);
    GetPar(value[i])->XMLOutput(os, parName[i], 0);
    os << std::endl;
  }
  // Atoms go out before the restraints, because the reader resolves atom names as it meets each
  // restraint.
  for (const MolAtom* atom : mAtomList) atom->XMLOutput(os, indent + 1);
  for (const MolBond* bond : mBondList) bond->XMLOutput(os, indent + 1);
  for (const MolBondAngle* angle : mBondAngleList) angle->XMLOutput(os, indent + 1);
  for (const MolDihedralAngle* angle : mDihedralAngleList) angle->XMLOutput(os, indent + 1);

  tag.SetIsEndTag(true);
  XMLWriteIndent(os, indent);
  os << tag << std::endl;
  DebugExit(4, "Molecule::XMLOutput():" << mName);
}

void Molecule::XMLInput(std::istream& is, const XMLVeskTag& openingTag) {
  DebugEnter(5, "Molecule::XMLInput()");
  const std::string oldName = mName;
  // The molecule may already hold atoms and restraints. The counts mark where the new ones start,
  // so a failure removes just those.
  const size_t nbAtom0 = mAtomList.size(), nbBond0 = mBondList.size(),
               nbAngle0 = mBondAngleList.size(), nbDihedral0 = mDihedralAngleList.size();
  // What the element may change in place, put back should it fail.
  const Quaternion oldOrientation = mOrientation;
  float* const parValue[4] = {&mXYZ(0), &mXYZ(1), &mXYZ(2), &mOccupancy};
  std::vector<RefinableParUndo> oldPars;
  oldPars.reserve(4);
  // Taken before anything is read, as a Par element changes these parameters in place.
  for (float* v : parValue) oldPars.emplace_back(*GetPar(v));
  // A restraint is made on the first atoms, then given its own by name.
  auto needAtoms = [&](size_t n, const std::string& element) {
    // Without this check the placeholder indices used below would run past the end of the list.
    if (mAtomList.size() < n)
      throw XMLInputError("XML: Molecule " + mName + ": a " + element + " needs " +
                          std::to_string(n) + " atoms read before it, found " +
                          std::to_string(mAtomList.size()));
  };
  try {
    for (int i = 0; i < openingTag.GetNbAttribute(); ++i)
      if (openingTag.GetAttributeName(i) == "Name") SetName(openingTag.GetAttributeValue(i));

    XMLVeskTag tag;
    // Throws XMLInputError when the input ends before </Molecule>.
    while (XMLReadNextTag(is, tag, openingTag)) {
      // End tags of inner elements carry nothing; the molecule's own closing tag ends the loop.
      if (tag.IsEndTag()) continue;
      const std::string& element = tag.GetName();
      if (element == "Quaternion") {
        mOrientation.XMLInput(is, tag);
        // The quaternion was overwritten directly and not through its parameters, so the clock has
        // to be clicked by hand.
        mOrientationClock.Click();
      } else if (element == "Atom") {
        // The atom is added empty and then filled from its tag. If the tag is refused, the atom is
        // already in the list and the rollback takes it out.
        AddAtom(0.f, 0.f, 0.f, nullptr, "");
        MolAtom& atom = *mAtomList.back();
        atom.XMLInput(is, tag);
        RenameAtomPars(atom);
        // AddAtom() clicked these clocks before the real coordinates and power were read, so they
        // are clicked again for the values now in place.
        mAtomPositionClock.Click();
        mAtomPowerClock.Click();
      } else if (element == "Bond") {
        needAtoms(2, element);
        // Placeholder atoms and values, to be replaced from the tag. An attribute the tag lacks
        // keeps the value given here, such as a delta of 0.05.
        AddBond(*mAtomList[0], *mAtomList[1], 1.5f, 0.01f, 0.05f, 1.f);
        mBondList.back()->XMLInput(is, tag);
        mBondListClock.Click();
      } else if (element == "BondAngle") {
        needAtoms(3, element);
        // The placeholders are in radians, not in the file's degrees: 1.5 is about 86 degrees. The
        // same holds for the dihedral below.
        AddBondAngle(*mAtomList[0], *mAtomList[1], *mAtomList[2], 1.5f, 0.01f, 0.05f);
        mBondAngleList.back()->XMLInput(is, tag);
        mBondAngleListClock.Click();
      } else if (element == "DihedralAngle") {
        needAtoms(4, element);
        AddDihedralAngle(*mAtomList[0], *mAtomList[1], *mAtomList[2], *mAtomList[3], 1.5f,
                         0.01f, 0.05f);
        mDihedralAngleList.back()->XMLInput(is, tag);
        mDihedralAngleListClock.Click();
      } else if (element == "Par") {
        static const char* const parName[4] = {"x", "y", "z", "Occup"};
        bool done = false;
        // The Name attribute says which of the four parameters is meant. A Par with another name
        // is passed over.
        for (int i = 0; i < tag.GetNbAttribute() && !done; ++i) {
          if (tag.GetAttributeName(i) != "Name") continue;
          for (int k = 0; k < 4 && !done; ++k)
            if (tag.GetAttributeValue(i) == parName[k]) {
              GetPar(parValue[k])->XMLInput(is, tag);
              done = true;
            }
        }
      }
      // Anything else (a second "Molecule" too) is dropped.
    }
  } catch (...) {
    // Take out what this element had added, newest first; removing the
    // atoms last leaves no restraint pointing at them.
    while (mDihedralAngleList.size() > nbDihedral0) RemoveDihedralAngle(*mDihedralAngleList.back());
    while (mBondAngleList.size() > nbAngle0) RemoveBondAngle(*mBondAngleList.back());
    while (mBondList.size() > nbBond0) RemoveBond(*mBondList.back());
    while (mAtomList.size() > nbAtom0) RemoveAtom(*mAtomList.back());
    // These are restored in place, since the parameters existed before the element was read and
    // are not part of the removal above.
    for (RefinableParUndo& par : oldPars) par.Restore();
    mOrientation = oldOrientation;
    mOrientationClock.Click();
    // Going through SetName() gives the parameters their old names back as well as the molecule.
    SetName(oldName);
    DebugExit(5, "Molecule::XMLInput():" << mName);
    throw;
  }
  UpdateDisplay();
  DebugExit(5, "Molecule::XMLInput():" << mName);
}

// ===========================================================================
// Molecule: structure editing

void Molecule::AddAtom(float x, float y, float z, const ScatteringPower* pow,
                       const std::string& name) {
  DebugEnter(5, "Molecule::AddAtom():" << name);
  try {
    const float xyz[3] = {x, y, z};
    static const char* const axis[3] = {"x", "y", "z"};
    // The coordinates are checked before the atom is allocated, so a refused one leaves the
    // molecule unchanged.
    for (int i = 0; i < 3; ++i)
      RequireFinite(xyz[i], "Molecule::AddAtom(): ", mName + ": atom " + name, axis[i]);
  } catch (...) {
    DebugExit(5, "Molecule::AddAtom():" << name);
    throw;
  }
  MolAtom* atom = new MolAtom(x, y, z, pow, name, *this);
  mAtomList.push_back(atom);
  mAtomPositionClock.Click();
  mAtomPowerClock.Click();
  // The component list must have one entry per atom, because UpdateScattCompList() fills it by
  // atom index.
  ++mComponentList;
  // The parameters point into the atom itself. It lives on the heap, so these addresses hold when
  // the vector of pointers grows.
  float* value[3] = {&atom->X(), &atom->Y(), &atom->Z()};
  const RefParType* type[3] = {gRefParTypeOrthX, gRefParTypeOrthY, gRefParTypeOrthZ};
  static const char* const suffix[3] = {"_x", "_y", "_z"};
  for (int i = 0; i < 3; ++i) {
    RefinablePar par(name + suffix[i], value[i], 0.f, 1.f, type[i], REFPAR_DERIV_STEP_ABSOLUTE,
                     false, false, true, false, 1.f, 1.f);
    // Moving the atom through a parameter clicks the position clock, which makes both the
    // component list and the restraint cost out of date.
    par.AssignClock(mAtomPositionClock);
    par.SetGlobalOptStep(0.05f);
    AddPar(par);
  }
  mClockScatterer.Click();
  UpdateDisplay();
  DebugExit(5, "Molecule::AddAtom():" << name);
}

// Removes the atom with its parameters and each restraint that uses it, and returns the position
// after it, so a loop over the atoms can go on from there. The atom itself is not deleted but kept
// for the destructor.
std::vector<MolAtom*>::iterator Molecule::RemoveAtom(MolAtom& atom) {
  DebugEnter(5, "Molecule::RemoveAtom():" << atom.GetName());
  auto pos = std::find(mAtomList.begin(), mAtomList.end(), &atom);
  if (pos == mAtomList.end()) {
    DebugExit(5, "Molecule::RemoveAtom()");
    ThrowVarnexException("Molecule::RemoveAtom():", atom.GetName(), " is not in this Molecule:",
                         mName);
  }
  const float* value[3] = {&atom.X(), &atom.Y(), &atom.Z()};
  for (int i = 0; i < 3; ++i) {
    // Looked up by address each time, because taking one parameter out can shift the index of the
    // others.
    const long k = FindPar(value[i]);
    if (k < 0) continue;
    RefinablePar* par = &GetParByIndex(k);
    RemovePar(par);
    // A parameter the molecule owns is set aside with the removed restraints, and the destructor
    // deletes it from there.
    if (mDeleteRefParInDestructor) mRemovedRestraintList.push_back(par);
  }
  // RemoveBond() erases from the list being walked, so the loop must go on from the iterator it
  // returns and step forward only when nothing was removed. The two loops below work the same way.
  for (auto it = mBondList.begin(); it != mBondList.end();)
    if (&(*it)->GetAtom1() == &atom || &(*it)->GetAtom2() == &atom)
      it = RemoveBond(**it);
    else
      ++it;
  for (auto it = mBondAngleList.begin(); it != mBondAngleList.end();)
    if (&(*it)->GetAtom1() == &atom || &(*it)->GetAtom2() == &atom || &(*it)->GetAtom3() == &atom)
      it = RemoveBondAngle(**it);
    else
      ++it;
  for (auto it = mDihedralAngleList.begin(); it != mDihedralAngleList.end();)
    if (&(*it)->GetAtom1() == &atom || &(*it)->GetAtom2() == &atom ||
        &(*it)->GetAtom3() == &atom || &(*it)->GetAtom4() == &atom)
      it = RemoveDihedralAngle(**it);
    else
      ++it;
  mAtomListClock.Click();
  // The component list does not look at the atom list's clock, so this click is what makes it
  // refresh after a removal.
  mClockScatterer.Click();
  // The removals above did not touch the atom list, so pos is still valid.
  pos = mAtomList.erase(pos);
  mRemovedAtomList.push_back(&atom);
  // One component per atom again (the list has no removal of its own).
  const long nb = static_cast<long>(mAtomList.size());
  // Which entries survive does not matter, since the next update rewrites each of them.
  mComponentList.Reset();
  for (long i = 0; i < nb; ++i) ++mComponentList;
  UpdateDisplay();
  DebugExit(5, "Molecule::RemoveAtom()");
  return pos;
}

template <class R, class... Args>
void Molecule::PutInRestraint(std::vector<R*>& list, RefinableObjClock& listClock,
                              const char* where, Args&&... args) {
  DebugEnter(5, where);
  R* restraint = nullptr;
  try {
    // Built before any list is touched: if the constructor refuses sigma, the molecule is as it
    // was.
    restraint = new R(std::forward<Args>(args)...);
  } catch (...) {
    DebugExit(5, where);
    throw;
  }
  // The restraint is held twice, in the typed list for searching and writing and in the base's
  // list; TakeOutRestraint() must take it out of both.
  list.push_back(restraint);
  AddRestraint(restraint);
  listClock.Click();
  UpdateDisplay();
  DebugExit(5, where);
}

// Sigma comes before delta here and in the other two Add methods, while the file has Delta first.
// Both are floats, so the compiler does not notice a swap.
void Molecule::AddBond(MolAtom& atom1, MolAtom& atom2, float length, float sigma, float delta,
                       float bondOrder) {
  PutInRestraint(mBondList, mBondListClock, "Molecule::AddBond()", atom1, atom2, length, sigma,
                 delta, *this, bondOrder);
}

template <class R>
typename std::vector<R*>::iterator Molecule::TakeOutRestraint(std::vector<R*>& list,
                                                              R& restraint,
                                                              RefinableObjClock& listClock,
                                                              const char* where) {
  DebugMessage(5, where << restraint.GetName());
  // The search is by address, so a restraint with the same atoms but held elsewhere is refused,
  // before anything has changed.
  auto pos = std::find(list.begin(), list.end(), &restraint);
  if (pos == list.end())
    ThrowVarnexException(where, restraint.GetName(), " is not in this Molecule:", mName);
  RemoveRestraint(&restraint);
  listClock.Click();
  pos = list.erase(pos);
  // Ownership passes to the list of removed items. The object stays valid for those who still
  // point to it and is deleted with the molecule.
  mRemovedRestraintList.push_back(&restraint);
  UpdateDisplay();
  return pos;
}

// Restraints do not click a clock when their own values change. Call this after such an edit: the
// clicks are newer than the cached cost, so GetLogLikelihood() works it out again.
void Molecule::NoteRestraintEdited() {
  mBondListClock.Click();
  mBondAngleListClock.Click();
  mDihedralAngleListClock.Click();
}

std::vector<MolBond*>::iterator Molecule::RemoveBond(MolBond& bond) {
  return TakeOutRestraint(mBondList, bond, mBondListClock, "Molecule::RemoveBond():");
}

std::vector<MolBond*>::const_iterator Molecule::FindBond(const MolAtom& atom1,
                                                         const MolAtom& atom2) const {
  // Atoms are compared by address, not by name, and the bond matches in either direction. The
  // first match wins, and end() means there is none.
  for (auto it = mBondList.begin(); it != mBondList.end(); ++it) {
    const MolAtom* a1 = &(*it)->GetAtom1();
    const MolAtom* a2 = &(*it)->GetAtom2();
    if ((a1 == &atom1 && a2 == &atom2) || (a1 == &atom2 && a2 == &atom1)) return it;
  }
  return mBondList.end();
}

void Molecule::AddBondAngle(MolAtom& atom1, MolAtom& vertex, MolAtom& atom3, float angle,
                            float sigma, float delta) {
  PutInRestraint(mBondAngleList, mBondAngleListClock, "Molecule::AddBondAngle()", atom1, vertex,
                 atom3, angle, sigma, delta, *this);
}

std::vector<MolBondAngle*>::iterator Molecule::RemoveBondAngle(MolBondAngle& angle) {
  return TakeOutRestraint(mBondAngleList, angle, mBondAngleListClock,
                          "Molecule::RemoveBondAngle():");
}

std::vector<MolBondAngle*>::const_iterator Molecule::FindBondAngle(const MolAtom& atom1,
                                                                   const MolAtom& atom2,
                                                                   const MolAtom& atom3) const {
  for (auto it = mBondAngleList.begin(); it != mBondAngleList.end(); ++it) {
    // The vertex has to be the same atom; only the two outer atoms may be exchanged.
    if (&(*it)->GetAtom2() != &atom2) continue;
    const MolAtom* a1 = &(*it)->GetAtom1();
    const MolAtom* a3 = &(*it)->GetAtom3();
    if ((a1 == &atom1 && a3 == &atom3) || (a1 == &atom3 && a3 == &atom1)) return it;
  }
  return mBondAngleList.end();
}

void Molecule::AddDihedralAngle(MolAtom& atom1, MolAtom& atom2, MolAtom& atom3, MolAtom& atom4,
                                float angle, float sigma, float delta) {
  PutInRestraint(mDihedralAngleList, mDihedralAngleListClock, "Molecule::AddDihedralAngle()",
                 atom1, atom2, atom3, atom4, angle, sigma, delta, *this);
}

std::vector<MolDihedralAngle*>::iterator Molecule::RemoveDihedralAngle(MolDihedralAngle& angle) {
  return TakeOutRestraint(mDihedralAngleList, angle, mDihedralAngleListClock,
                          "Molecule::RemoveDihedralAngle():");
}

// A dihedral keeps its value when its atoms are read backwards, so A-B-C-D also finds D-C-B-A.
// Exchanging only the inner pair, as in A-C-B-D, is a different angle and does not match.
std::vector<MolDihedralAngle*>::const_iterator Molecule::FindDihedralAngle(
    const MolAtom& atom1, const MolAtom& atom2, const MolAtom& atom3, const MolAtom& atom4) const {
  const MolAtom* forward[4] = {&atom1, &atom2, &atom3, &atom4};
  for (auto it = mDihedralAngleList.begin(); it != mDihedralAngleList.end(); ++it) {
    const MolAtom* held[4] = {&(*it)->GetAtom1(), &(*it)->GetAtom2(), &(*it)->GetAtom3(),
                              &(*it)->GetAtom4()};
    bool same = true, reversed = true;
    for (int k = 0; k < 4; ++k) {
      same = same && held[k] == forward[k];
      reversed = reversed && held[k] == forward[3 - k];
    }
    if (same || reversed) return it;
  }
  return mDihedralAngleList.end();
}

std::vector<MolAtom*>::reverse_iterator Molecule::FindAtom(const std::string& name) {
  DebugMessage(4, "Molecule::FindAtom():" << name);
  // Searched from the back, so of several atoms with one name the newest is found. When a second
  // molecule is read into this one, its restraints thus bind to the atoms just read and not to
  // older namesakes.
  auto it = std::find_if(mAtomList.rbegin(), mAtomList.rend(),
                         [&](const MolAtom* atom) { return atom->GetName() == name; });
  DebugMessage(4, (it != mAtomList.rend() ? "...found" : "...NOT FOUND !"));
  return it;
}

std::vector<MolAtom*>::const_reverse_iterator Molecule::FindAtom(const std::string& name) const {
  // Dropping const is harmless, as the other overload only searches and traces.
  return const_cast<Molecule*>(this)->FindAtom(name);
}

MolAtom& Molecule::GetAtom(const std::string& name) {
  auto it = FindAtom(name);
  // Unlike FindAtom(), this never returns without an atom: an unknown name is an error.
  if (it == mAtomList.rend())
    ThrowVarnexException("Molecule::GetAtom():", name, " is not in this Molecule:", mName);
  return **it;
}

const MolAtom& Molecule::GetAtom(const std::string& name) const {
  return const_cast<Molecule*>(this)->GetAtom(name);
}

void Molecule::RestraintStatus(std::ostream& os) const {
  DebugEnter(5, "Molecule::RestraintStatus()");
  // The report uses the default number format, whatever the caller left set.
  const std::ios_base::fmtflags flags = os.flags();
  const std::streamsize precision = os.precision();
  // Assigning the flags as a whole clears any fixed, scientific or hexadecimal format; the
  // caller's settings are put back at the end.
  os.flags(std::ios_base::dec | std::ios_base::skipws);
  os.precision(6);
  const double toDegree = 180. * (1. / 3.141592653589793);
  for (const MolBond* bond : mBondList)
    os << "Bond " << bond->GetName() << "IdealLength=" << bond->GetLength0()
       << ", Length=" << bond->GetLength() << ", log(likelihood)=" << bond->GetLogLikelihood()
       << std::endl;
  for (const MolBondAngle* angle : mBondAngleList)
    os << "Bond Angle " << angle->GetName() << "IdealAngle=" << angle->GetAngle0() * toDegree
       << ", Angle=" << angle->GetAngle() * toDegree
       << ", log(likelihood)=" << angle->GetLogLikelihood() << std::endl;
  for (const MolDihedralAngle* angle : mDihedralAngleList)
    os << "Dihedral Angle " << angle->GetName() << "IdealAngle=" << angle->GetAngle0() * toDegree
       << ", Angle=" << angle->GetAngle() * toDegree
       << ", log(likelihood)=" << angle->GetLogLikelihood() << std::endl;
  os.flags(flags);
  os.precision(precision);
  DebugExit(5, "Molecule::RestraintStatus()");
}

// ===========================================================================
// Molecule: scattering components and restraint cost

int Molecule::GetNbComponent() const { return static_cast<int>(mAtomList.size()); }

const ScatteringComponentList& Molecule::GetScatteringComponentList() const {
  DebugMessage(3, "Molecule::GetScatteringComponentList()" << mName);
  // The list is brought up to date on demand, so callers should ask for it again after a change
  // and not rely on a reference they kept.
  UpdateScattCompList();
  return mComponentList;
}

std::string Molecule::GetComponentName(int i) const {
  // The index is that of the component list and is not checked: it must lie from 0 to
  // GetNbComponent() - 1.
  const MolAtom& atom = *mAtomList[i];
  if (atom.IsDummy()) return "Dummy";
  return atom.GetScatteringPower()->GetName();
}

void Molecule::UpdateScattCompList() const {
  const Crystal& crystal = GetCrystal();
  // Fractional positions follow the lattice as well as the molecule.
  if (mClockScattCompList > mAtomPositionClock && mClockScattCompList > mOrientationClock &&
      mClockScattCompList > mAtomPowerClock && mClockScattCompList > mClockScatterer &&
      mClockScattCompList > crystal.GetClockLatticePar())
    return;
  DebugEnter(5, "Molecule::UpdateScattCompList()" << mName);
  // The first pass copies Cartesian positions into the list and sums them; the second turns the
  // same entries into fractional ones. The centre is needed before any atom can be rotated.
  const long n = static_cast<long>(mAtomList.size());
  float mx = 0.f, my = 0.f, mz = 0.f;
  for (long i = 0; i < n; ++i) {
    const MolAtom& atom = *mAtomList[i];
    ScatteringComponent& comp = mComponentList(i);
    comp.mpScattPow = atom.IsDummy() ? nullptr : atom.GetScatteringPower();
    comp.mX = atom.GetX();
    comp.mY = atom.GetY();
    comp.mZ = atom.GetZ();
    // The two occupancies multiply: an atom at 0.5 in a molecule at 0.5 counts as 0.25.
    comp.mOccupancy = atom.GetOccupancy() * mOccupancy;
    mx += comp.mX;
    my += comp.mY;
    mz += comp.mZ;
  }
  // An empty molecule has no centre, and the guard avoids dividing by zero. The centre is a plain
  // mean, with no weights and with dummy atoms counted.
  if (n > 0) {
    mx /= n;
    my /= n;
    mz /= n;
  }
  // The orientation's four parameters may be set one at a time, which
  // leaves them off the unit sphere for a while: the rotation is always
  // that of the normalised quaternion, the one a saved file reloads.
  Quaternion rotation = mOrientation;
  // Only the copy is normalised, so the parameters keep the values a refinement gave them.
  rotation.Normalize();
  for (long i = 0; i < n; ++i) {
    ScatteringComponent& comp = mComponentList(i);
    // Taking the centre off first makes the molecule turn about its own middle. The molecule's
    // position is fractional, so it is added only after the conversion. Atoms at x = 1 and 3 have
    // their centre at 2 and offsets of -1 and 1; unrotated in a cubic cell of edge 10, with the
    // molecule at 0.5, they end up at 0.4 and 0.6.
    float x = comp.mX - mx, y = comp.mY - my, z = comp.mZ - mz;
    rotation.RotateVector(x, y, z);
    crystal.OrthonormalToFractionalCoords(x, y, z);
    comp.mX = x + mXYZ(0);
    comp.mY = y + mXYZ(1);
    comp.mZ = z + mXYZ(2);
  }
  // Clicked last, so that the list counts as newer than the inputs it was made from.
  mClockScattCompList.Click();
  DebugExit(5, "Molecule::UpdateScattCompList()" << mName);
}

void Molecule::NormalizeOrientation() {
  // The old value is kept for comparison: the clock is clicked only if normalising changed a
  // component, so a quaternion already normalised does not force the component list to be rebuilt.
  const Quaternion before = mOrientation;
  mOrientation.Normalize();
  if (before.Q0() != mOrientation.Q0() || before.Q1() != mOrientation.Q1() ||
      before.Q2() != mOrientation.Q2() || before.Q3() != mOrientation.Q3())
    mOrientationClock.Click();
}

std::ostream& Molecule::POVRayDescription(std::ostream& os, bool) const { return os; }

float Molecule::GetLogLikelihood() const {
  // The cached cost holds while it is newer than the atoms, their positions, the three restraint
  // lists and the scatterer. The orientation clock is not asked, because restraints measure the
  // atoms' own coordinates, which a rotation of the molecule leaves alone.
  if (mRestraintCostClock > mAtomListClock && mRestraintCostClock > mBondListClock &&
      mRestraintCostClock > mBondAngleListClock && mRestraintCostClock > mDihedralAngleListClock &&
      mRestraintCostClock > mAtomPositionClock && mRestraintCostClock > mClockScatterer)
    return mRestraintCost;
  mRestraintCost = RefinableObj::GetLogLikelihood();
  // Clicked after the calculation, so that later edits are seen as newer than the stored cost.
  mRestraintCostClock.Click();
  return mRestraintCost;
}

void Molecule::TagNewBestConfig() {}

}  // namespace Varnex
