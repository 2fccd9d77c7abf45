/*
 * Implements an atom whose position, scattering power and occupancy are held in the object and
 * mirrored on demand into a one-entry component list. Constructors, assignment and the XML reader
 * go through Init, which swaps the power, keeps the client registration in step and, for a real
 * power, rebuilds the refinable parameters. Parameters point at the atom's own coordinates and
 * occupancy, so a copy gets fresh ones and then takes over the attributes of the source's. The two
 * drawing methods reduce positions to the unit cell, repeat them by whole cell translations and
 * convert to orthonormal coordinates last.
 */
#include "model/Atom.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <iostream>

#include "core/NuvStreamFormat.h"
#include "core/Trace.h"
#include "model/Crystal.h"

namespace Varnex {

namespace {
// Into [0, 1).
float Reduce(float v) {
  // fmod keeps the sign of its argument, so negative remainders need the shift below: -1.25 gives
  // -0.25, then 0.75, while 2.25 gives 0.25 directly.
  v = std::fmod(v, 1.f);
  if (v < 0.f) v += 1.f;
  return v;
}
}  // namespace

Atom::Atom() : RefinableObj(), Scatterer(), mScattCompList(), mpScattPowAtom(nullptr) {
  DebugMessage(5, "Atom::Atom()");
  // The single component must exist before anything indexes entry 0, as IsDummy and Init do.
  ++mScattCompList;
  InitRefParList();
  mScattCompList(0).mpScattPow = nullptr;
}

Atom::Atom(float x, float y, float z, const std::string& name, const ScatteringPower* pow)
    : RefinableObj(), Scatterer(), mScattCompList(), mpScattPowAtom(nullptr) {
  DebugMessage(5, "Atom::Atom(x,y,z,name,ScatteringPower):" << name);
  ++mScattCompList;
  Init(x, y, z, name, pow, 1.f);
}

Atom::Atom(const Atom& old)
    : RefinableObj(), Scatterer(old), mScattCompList(), mpScattPowAtom(nullptr) {
  DebugMessage(5, "Atom::Atom(&old):" << old.GetName());
  ++mScattCompList;
  Init(old.mXYZ(0), old.mXYZ(1), old.mXYZ(2), old.GetName(), old.mpScattPowAtom,
       old.mOccupancy);
  // Must follow Init, which rebuilds the parameters for a real power and would discard attributes
  // copied earlier.
  CopyParAttributes(old);
}

Atom::~Atom() {
  DebugMessage(5, "Atom::~Atom():" << mName);
  ReleaseScatteringPower();
}

Atom* Atom::CreateCopy() const { return new Atom(*this); }

const std::string& Atom::GetClassName() const {
  static const std::string name = "Atom";
  return name;
}

int Atom::GetNbComponent() const { return 1; }

// Refreshes the cached component from the members at each call and clicks the list's clock each
// time, whether or not a value changed. The returned reference is to that cache, so a later call
// overwrites what an earlier caller sees.
const ScatteringComponentList& Atom::GetScatteringComponentList() const {
  ScatteringComponent& comp = mScattCompList(0);
  comp.mX = mXYZ(0);
  comp.mY = mXYZ(1);
  comp.mZ = mXYZ(2);
  comp.mOccupancy = mOccupancy;
  mClockScattCompList.Click();
  return mScattCompList;
}

std::string Atom::GetComponentName(int) const { return mName; }

void Atom::Print() const {
  DebugMessage(5, "Atom::Print()");
  std::ostream& os = std::cout;
  // The stream is the shared std::cout, so its format state is saved here and put back at the end.
  const std::ios_base::fmtflags flags = os.flags();
  const std::streamsize precision = os.precision();
  // A dummy atom has no symbol: the column stays blank.
  const std::string symbol = IsDummy() ? std::string() : mpScattPowAtom->GetSymbol();
  os << "Atom (" << FormatString(symbol, 4) << ") :" << FormatString(mName, 16) << " at : "
     << FormatFloat(GetX(), 10, 4) << FormatFloat(GetY(), 10, 4) << FormatFloat(GetZ(), 10, 4);
  if (IsDummy())
    os << " DUMMY! ";
  else
    os << ", Biso=" << FormatFloat(mpScattPowAtom->GetBiso(), 10, 4) << ", Popu="
       << FormatFloat(mOccupancy, 10, 4);
  os << std::endl;
  os.flags(flags);
  os.precision(precision);
}

namespace {
// The pigment refers to colour_ plus the name, so the caller has to write the matching #declare
// first.
void WriteSphere(std::ostream& os, const std::string& name, float x, float y, float z, float r) {
  os << "   sphere " << std::endl
     << "   { <" << x << "," << y << "," << z << ">," << r << std::endl
     << "        finish { ambient 0.2 diffuse 0.8 phong 1}" << std::endl
     << "        pigment { colour colour_" << name << " }" << std::endl
     << "   }" << std::endl;
}
}  // namespace

std::ostream& Atom::POVRayDescription(std::ostream& os, bool onlyIndependentAtoms) const {
  // Positions need the cell: an atom outside a crystal describes nothing.
  if (IsDummy() || !HasCrystal()) return os;
  const Crystal& crystal = GetCrystal();
  const float radius = GetRadius() / 3.f;
  if (onlyIndependentAtoms) {
    // Reduction comes before the conversion because whole cell translations are integers only in
    // fractional coordinates.
    float x = Reduce(GetX()), y = Reduce(GetY()), z = Reduce(GetZ());
    crystal.FractionalToOrthonormalCoords(x, y, z);
    os << "// Description of Atom :" << mName << std::endl;
    os << "   #declare colour_" << mName << "=" << mColourName << ";" << std::endl;
    WriteSphere(os, mName, x, y, z, radius);
    return os;
  }
  const VeskMatrix<float> xyz =
      crystal.GetSpaceGroup().GetAllSymmetrics(GetX(), GetY(), GetZ(), false, false, true);
  const long nb = xyz.rows();
  os << "// Description of Atom :" << mName << "(" << nb << " symmetric atoms)" << std::endl;
  os << "   #declare colour_" << mName << "=" << mColourName << ";" << std::endl;
  int written = 0;
  for (long i = 0; i < nb; ++i) {
    const float x0 = Reduce(xyz(i, 0)), y0 = Reduce(xyz(i, 1)), z0 = Reduce(xyz(i, 2));
    // Tries the 27 neighbouring translations and keeps those within 0.1 of the cell, so atoms near
    // a face appear on both sides. For x0 = 0.05 the candidates are -0.95, 0.05 and 1.05, and the
    // last two stay; for 0.5 only 0.5 does. An atom at a corner is written eight times.
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          float x = x0 + dx, y = y0 + dy, z = z0 + dz;
          if (x <= -0.1f || x >= 1.1f || y <= -0.1f || y >= 1.1f || z <= -0.1f || z >= 1.1f)
            continue;
          crystal.FractionalToOrthonormalCoords(x, y, z);
          // Counts spheres written, translations included, so it can run past the nb announced in
          // the header line.
          os << "  // Symmetric #" << written++ << std::endl;
          WriteSphere(os, mName, x, y, z, radius);
        }
  }
  return os;
}

void Atom::GLInitDisplayList(bool onlyIndependentAtoms, float xMin, float xMax, float yMin,
                             float yMax, float zMin, float zMax, bool displayEnantiomer,
                             bool displayNames) const {
  DebugEnter(5, "Atom::GLInitDisplayList():" << mName);
  if (IsDummy() || !HasCrystal()) {
    DebugExit(5, "Atom::GLInitDisplayList():" << mName << " (nothing to draw)");
    return;
  }
  const Crystal& crystal = GetCrystal();
  // Negates the orthonormal x after conversion, which mirrors the positions; the limits are still
  // tested on the unmirrored fractional coordinates.
  const float en = displayEnantiomer ? -1.f : 1.f;
  const float* rgb = mpScattPowAtom->GetColourRGB();
  const GLfloat colour[] = {rgb[0], rgb[1], rgb[2], 1.f};
  const GLfloat black[] = {0.f, 0.f, 0.f, 0.f};
  const float radius = GetRadius() / 3.f;

  // One quadric serves all the spheres of this call and is freed after the last draw.
  GLUquadricObj* quadric = gluNewQuadric();
  // The arguments are taken by value because the conversion overwrites them in place. The matrix
  // push and pop keep one atom's translation from adding to the next.
  auto draw = [&](float x, float y, float z) {
    crystal.FractionalToOrthonormalCoords(x, y, z);
    glPushMatrix();
    glTranslatef(en * x, y, z);
    if (displayNames) {
      GLDrawLabel(mName, rgb);
    } else {
      glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, colour);
      glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
      glMaterialfv(GL_FRONT, GL_SPECULAR, black);
      glMaterialfv(GL_FRONT, GL_EMISSION, black);
      // GL_SHININESS reads a single value, so just the first element of the array, 0, is used.
      glMaterialfv(GL_FRONT, GL_SHININESS, black);
      glPolygonMode(GL_FRONT, GL_FILL);
      gluSphere(quadric, radius, 10, 10);
    }
    glPopMatrix();
  };

  // The limits are not applied in this branch: the one reduced position is drawn wherever it
  // falls.
  if (onlyIndependentAtoms) {
    draw(Reduce(GetX()), Reduce(GetY()), Reduce(GetZ()));
  } else {
    const VeskMatrix<float> xyz =
        crystal.GetSpaceGroup().GetAllSymmetrics(GetX(), GetY(), GetZ(), false, false, true);
    for (long i = 0; i < xyz.rows(); ++i) {
      const float x0 = Reduce(xyz(i, 0)), y0 = Reduce(xyz(i, 1)), z0 = Reduce(xyz(i, 2));
      // Translations reach one cell each way, so limits beyond about -1 to 2 add no further
      // copies. With x0 = 0.3 and limits 0 to 2, -0.7 is dropped while 0.3 and 1.3 are drawn.
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dz = -1; dz <= 1; ++dz) {
            const float x = x0 + dx, y = y0 + dy, z = z0 + dz;
            if (x > xMin && x < xMax && y > yMin && y < yMax && z > zMin && z < zMax)
              draw(x, y, z);
          }
    }
  }
  gluDeleteQuadric(quadric);
  DebugExit(5, "Atom::GLInitDisplayList():" << mName);
}

// Starts from an empty list, so attributes set on earlier parameters are lost. The occupancy
// parameter takes its name from mName as it is now, which is why Init sets the name first.
void Atom::InitRefParList() {
  DebugMessage(5, "Atom::InitRefParList():" << mName);
  ResetParList();
  AddTranslationPars();
  if (mpScattPowAtom != nullptr) {
    RefinablePar occ(mName + "occup", &mOccupancy, 0.01f, 1.f, gRefParTypeOccupancy,
                     REFPAR_DERIV_STEP_ABSOLUTE, true, true, true, false, 1.f, 1.f);
    occ.SetGlobalOptStep(0.2f);
    occ.AssignClock(mClockScatterer);
    AddPar(occ);
  }
}

Atom& Atom::operator=(const Atom& old) {
  DebugMessage(5, "Atom::operator=():" << old.GetName());
  // Without this test, the reset below would discard the component of the very atom being read.
  if (&old == this) return *this;
  mScattCompList.Reset();
  ++mScattCompList;
  Init(old.mXYZ(0), old.mXYZ(1), old.mXYZ(2), old.GetName(), old.mpScattPowAtom,
       old.mOccupancy);
  CopyParAttributes(old);
  return *this;
}

void Atom::GetGeneGroup(const RefinableObj& obj, VeskVector<unsigned int>& groupIndex,
                        unsigned int& firstGroup) const {
  DebugMessage(4, "Atom::GetGeneGroup()" << mName);
  GetRigidBodyGeneGroup(obj, groupIndex, firstGroup);
}

// Needs the component entry to exist already. With a null power the parameter list is left
// untouched, so callers settle it themselves: CopyParAttributes for copies, XMLInput by calling
// InitRefParList.
void Atom::Init(float x, float y, float z, const std::string& name, const ScatteringPower* pow,
                float occupancy) {
  DebugEnter(5, "Atom::Init():" << name);
  // A power that is replaced must not keep this atom among its clients: it
  // would point to a deleted object once the atom goes.
  if (mpScattPowAtom != pow) ReleaseScatteringPower();
  mName = name;
  mpScattPowAtom = pow;
  mScattCompList(0).mpScattPow = pow;
  mXYZ(0) = x;
  mXYZ(1) = y;
  mXYZ(2) = z;
  if (pow != nullptr) {
    pow->RegisterClient(*this);
    mOccupancy = occupancy;
    InitRefParList();
    mClockScatterer.Click();
  } else {
    mOccupancy = 0.f;
  }
  DebugExit(5, "Atom::Init():" << name);
}

// Reads the component's pointer, which Init sets together with mpScattPowAtom. The two must stay
// equal, since GetRadius and the drawing methods dereference the other one after this test.
bool Atom::IsDummy() const { return mScattCompList(0).mpScattPow == nullptr; }

float Atom::GetRadius() const { return IsDummy() ? 0.5f : mpScattPowAtom->GetRadius(); }

void Atom::CopyParAttributes(const Atom& old) {
  // A dummy copy keeps the name and position; it gets coordinate parameters
  // when the original had them, and never an occupancy parameter.
  const float* oldXYZ = old.mXYZ.data();
  if (old.IsDummy()) {
    if (old.FindPar(oldXYZ) >= 0)
      InitRefParList();
    else
      ResetParList();
  }
  const float* oldValue[4] = {oldXYZ, oldXYZ + 1, oldXYZ + 2, &old.mOccupancy};
  const float* newValue[4] = {mXYZ.data(), mXYZ.data() + 1, mXYZ.data() + 2, &mOccupancy};
  // Parameters are paired by the address of the value they refine, not by name, because the
  // occupancy's name contains the atom's. A value without a parameter on either side is skipped,
  // such as the occupancy of a dummy.
  for (int i = 0; i < 4; ++i) {
    const long iOld = old.FindPar(oldValue[i]);
    const long iNew = FindPar(newValue[i]);
    if (iOld >= 0 && iNew >= 0) GetParByIndex(iNew).CopyAttributes(old.GetParByIndex(iOld));
  }
}

// Leaves mpScattPowAtom as it is: Init overwrites it straight afterwards, and the destructor has
// no further use for it.
void Atom::ReleaseScatteringPower() {
  if (mpScattPowAtom == nullptr) return;
  // A power no longer in the global registry is not asked to deregister, as it may have been
  // destroyed before the atom.
  if (gScatteringPowerRegistry.Find(*mpScattPowAtom) >= 0) mpScattPowAtom->DeregisterClient(*this);
}

}  // namespace Varnex
