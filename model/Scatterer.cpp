/*
 * Implements the state common to all scatterers: position, occupancy, colour, and membership of
 * the global registry from construction to destruction. The parameter kinds come from one tree
 * built on first use, and their parentage matters later, when gene groups are formed by asking
 * whether a kind descends from translation or orientation. Coordinates are changed through the
 * parameters that AddTranslationPars binds to mXYZ, while the occupancy is written directly.
 * Derived classes therefore have to add those parameters before SetX, SetY and SetZ can have an
 * effect.
 */
#include "model/Scatterer.h"

#include <GL/gl.h>
#include <GL/glut.h>

#include <iostream>

#include "core/Trace.h"
#include "model/ColourTable.h"

namespace Varnex {

// ---------------------------------------------------------------------------
// Parameter kinds: the whole subtree is made at once, parents first, the
// first time any of its nodes is asked for.
namespace {
// One pointer for each node of the subtree, filled in by Kinds and not changed afterwards.
struct ScattererKinds {
  RefParType* scatterer;
  RefParType* translation;
  RefParType* translationX;
  RefParType* translationY;
  RefParType* translationZ;
  RefParType* orientation;
  RefParType* conformation;
  RefParType* bondLengths;
  RefParType* bondAngles;
  RefParType* dihedralAngles;
  RefParType* orthX;
  RefParType* orthY;
  RefParType* orthZ;
  RefParType* occupancy;
};

// The pointers in k start out uninitialised, so a parent must be assigned before the line that
// passes it on. The local static is initialised once, even if several threads ask for it first at
// the same time.
const ScattererKinds& Kinds() {
  static const ScattererKinds kinds = [] {
    ScattererKinds k;
    k.scatterer = new RefParType(GetRefParTypeVarnex(), "Scatterer");
    k.translation = new RefParType(k.scatterer, "Translation");
    // The three axes hang under Translation, so a test for descent from that kind finds x, y and z
    // together.
    k.translationX = new RefParType(k.translation, "Translation along X");
    k.translationY = new RefParType(k.translation, "Translation along Y");
    k.translationZ = new RefParType(k.translation, "Translation along Z");
    k.orientation = new RefParType(k.scatterer, "Orientation");
    k.conformation = new RefParType(k.scatterer, "Conformation");
    k.bondLengths = new RefParType(k.conformation, "BondLengths");
    k.bondAngles = new RefParType(k.conformation, "Bond Angles");
    k.dihedralAngles = new RefParType(k.conformation, "Dihedral Angles ");
    k.orthX = new RefParType(k.conformation, "Orth. X coordinates");
    k.orthY = new RefParType(k.conformation, "Orth. Y coordinates");
    k.orthZ = new RefParType(k.conformation, "Orth. Z coordinates");
    k.occupancy = new RefParType(k.scatterer, "Occupancy");
    return k;
  }();
  return kinds;
}

// Made at start-up as well, so the kinds exist in their order before any
// scatterer is built.
const bool sKindsMade = (Kinds(), GlobalScattererRegistry(), true);
}  // namespace

// A function and not a plain global, so static initialisers in other source files can call it
// whatever order they run in.
RefParType* GetRefParTypeScatterer() { return Kinds().scatterer; }
RefParType* GetRefParTypeTranslation() { return Kinds().translation; }
RefParType* GetRefParTypeTranslationX() { return Kinds().translationX; }
RefParType* GetRefParTypeTranslationY() { return Kinds().translationY; }
RefParType* GetRefParTypeTranslationZ() { return Kinds().translationZ; }
RefParType* GetRefParTypeOrientation() { return Kinds().orientation; }
RefParType* GetRefParTypeConformation() { return Kinds().conformation; }
RefParType* GetRefParTypeBondLengths() { return Kinds().bondLengths; }
RefParType* GetRefParTypeBondAngles() { return Kinds().bondAngles; }
RefParType* GetRefParTypeDihedralAngles() { return Kinds().dihedralAngles; }
RefParType* GetRefParTypeOrthX() { return Kinds().orthX; }
RefParType* GetRefParTypeOrthY() { return Kinds().orthY; }
RefParType* GetRefParTypeOrthZ() { return Kinds().orthZ; }
RefParType* GetRefParTypeOccupancy() { return Kinds().occupancy; }

ObjRegistry<Scatterer>& GlobalScattererRegistry() {
  // When a static scatterer is the first to ask for the registry, the registry is complete before
  // that scatterer's constructor ends. It is therefore destroyed later and still exists for the
  // Deregister call.
  static ObjRegistry<Scatterer> registry("Global Scatterer Registry");
  return registry;
}

// ---------------------------------------------------------------------------
Scatterer::Scatterer() : mXYZ(3), mOccupancy(1.f), mColourName("White"), mpCrystal(nullptr) {
  DebugMessage(5, "Scatterer::Scatterer()");
  mXYZ = 0.f;
  // During construction the call reaches this class's version even if a derived class overrides
  // it.
  InitRGBColour();
  // Registration happens before the derived constructor body runs, so code that reacts to it must
  // not call the virtuals implemented further down.
  gScattererRegistry.Register(*this);
}

// The crystal pointer is taken over, but nothing here adds the copy to that crystal. RefinableObj
// is a virtual base, so the initialiser given here is ignored and the most-derived class makes
// that choice.
Scatterer::Scatterer(const Scatterer& old)
    : RefinableObj(),
      mXYZ(old.mXYZ),
      mOccupancy(old.mOccupancy),
      mColourName(old.mColourName),
      mpCrystal(old.mpCrystal) {
  DebugMessage(5, "Scatterer::Scatterer(&old)");
  // The name string itself: the copy is in no sub-object registry yet.
  mName = old.GetName();
  // The RGB values are not copied but looked up again from the copied name.
  InitRGBColour();
  gScattererRegistry.Register(*this);
}

Scatterer::~Scatterer() {
  DebugMessage(5, "Scatterer::~Scatterer():" << mName);
  gScattererRegistry.Deregister(*this);
}

const std::string& Scatterer::GetClassName() const {
  static const std::string name = "Scatterer";
  return name;
}

void Scatterer::SetX(float x) {
  RequireFinite(x, "Scatterer::SetX(): ", mName, "x");
  // The parameter is found by the address of the value it is bound to. If this scatterer has none
  // for it, the call leaves the position unchanged without a message.
  if (RefinablePar* par = GetPar(&mXYZ(0))) par->MutateTo(x);
}

void Scatterer::SetY(float y) {
  RequireFinite(y, "Scatterer::SetY(): ", mName, "y");
  if (RefinablePar* par = GetPar(&mXYZ(1))) par->MutateTo(y);
}

void Scatterer::SetZ(float z) {
  RequireFinite(z, "Scatterer::SetZ(): ", mName, "z");
  if (RefinablePar* par = GetPar(&mXYZ(2))) par->MutateTo(z);
}

void Scatterer::SetOccupancy(float occupancy) {
  RequireFinite(occupancy, "Scatterer::SetOccupancy(): ", mName, "the occupancy");
  // Clicked by hand because the assignment below bypasses the parameter and its clock.
  mClockScatterer.Click();
  mOccupancy = occupancy;
}

const std::string& Scatterer::GetColour() const { return mColourName; }

const float* Scatterer::GetColourRGB() const { return mColourRGB; }

void Scatterer::AddTranslationPars() {
  const RefParType* axisType[3] = {gRefParTypeTranslationX, gRefParTypeTranslationY,
                                   gRefParTypeTranslationZ};
  const char* axisName[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) {
    // The parameter works on the element of mXYZ itself, so that vector must not be resized while
    // the parameters exist.
    RefinablePar par(axisName[i], &mXYZ(i), 0.f, 1.f, axisType[i], REFPAR_DERIV_STEP_ABSOLUTE,
                     false, false, true, true, 1.f, 1.f);
    // Attached before AddPar, as par is a local that ends with this pass of the loop.
    par.AssignClock(mClockScatterer);
    AddPar(par);
  }
}

void Scatterer::InitRGBColour() {
  DebugMessage(2, "Scatterer::InitRGBColour()");
  // An unknown name is only reported, so construction goes on.
  if (!NamedColourRGB(mColourName, mColourRGB))
    std::cout << "Could not find colour:" << mColourName << " for scaterrer " << mName << std::endl;
  DebugMessage(2, "->RGBColour:" << mColourName << " " << mColourRGB[0] << " " << mColourRGB[1]
                                 << " " << mColourRGB[2]);
}

void Scatterer::GLDrawLabel(const std::string& label, const float* rgb) {
  const GLfloat black[] = {0.f, 0.f, 0.f, 0.f};
  // All three components must exceed 0.8: white (1, 1, 1) gives a grey label, yellow (1, 1, 0) a
  // white one.
  const bool pale = rgb[0] > 0.8f && rgb[1] > 0.8f && rgb[2] > 0.8f;
  const GLfloat labelColour[] = {pale ? 0.5f : 1.f, pale ? 0.5f : 1.f, pale ? 0.5f : 1.f, 1.f};
  glMaterialfv(GL_FRONT, GL_AMBIENT, black);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
  glMaterialfv(GL_FRONT, GL_SPECULAR, black);
  // Emission is the only non-black term, so the label's colour does not depend on the lights. The
  // material stays set after the return, so the caller has to set its own before drawing anything
  // else.
  glMaterialfv(GL_FRONT, GL_EMISSION, labelColour);
  glMaterialfv(GL_FRONT, GL_SHININESS, black);
  // OpenGL fixes the colour of bitmaps when the raster position is set, so this has to follow the
  // material calls.
  glRasterPos3f(0.f, 0.f, 0.f);
  // Each call also moves the raster position on by the width of the character.
  for (char c : label) glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, c);
}

// Fills only the entries of groupIndex that belong to this scatterer, and the vector must already
// have one for each parameter of obj. With firstGroup = 5 and a list x, y, z, occupancy, the first
// three get 5, the occupancy gets 6 and firstGroup returns as 7, ready for the next scatterer.
void Scatterer::GetRigidBodyGeneGroup(const RefinableObj& obj,
                                      VeskVector<unsigned int>& groupIndex,
                                      unsigned int& firstGroup) const {
  unsigned int translationGroup = 0, orientationGroup = 0;
  // Separate flags are needed because 0 is a possible group number and cannot stand for "none
  // yet".
  bool hasTranslationGroup = false, hasOrientationGroup = false;
  for (long i = 0; i < obj.GetNbPar(); ++i) {
    const RefinablePar* par = &obj.GetParByIndex(i);
    bool mine = false;
    // Compared by address, not by name, since several scatterers each have an "x".
    for (long j = 0; j < GetNbPar() && !mine; ++j) mine = par == &GetParByIndex(j);
    if (!mine) continue;
    if (par->GetType()->IsDescendantFromOrSameAs(gRefParTypeTranslation)) {
      if (!hasTranslationGroup) {
        // Taken only when the first translation turns up, so no number is used up for a group
        // without members.
        translationGroup = firstGroup++;
        hasTranslationGroup = true;
      }
      groupIndex(i) = translationGroup;
    } else if (par->GetType()->IsDescendantFromOrSameAs(gRefParTypeOrientation)) {
      if (!hasOrientationGroup) {
        orientationGroup = firstGroup++;
        hasOrientationGroup = true;
      }
      groupIndex(i) = orientationGroup;
    } else {
      groupIndex(i) = firstGroup++;
    }
  }
}

}  // namespace Varnex
