#ifndef VARNEX_MODEL_SCATTERER_H
#define VARNEX_MODEL_SCATTERER_H
// Scatterer: the abstract base of everything placed in a crystal (atoms,
// Z-matrix groups, molecules). It holds a fractional position, an occupancy,
// a display colour, two change clocks and the crystal that holds it, and
// declares how a crystal gathers, draws and describes its content.
//
// The same module owns the "Scatterer" subtree of parameter kinds and the
// registry of all scatterers.
#include <iosfwd>
#include <string>

#include "core/ObjRegistry.h"
#include "core/RefParType.h"
#include "core/RefinableObj.h"
#include "core/VeskVector.h"

namespace Varnex {

class Crystal;
class ScatteringComponentList;

// ---- parameter kinds of scatterers (made together on first use, parent first)
RefParType* GetRefParTypeScatterer();         // "Scatterer" under the root
RefParType* GetRefParTypeTranslation();       // "Translation"
RefParType* GetRefParTypeTranslationX();      // "Translation along X"
RefParType* GetRefParTypeTranslationY();      // "Translation along Y"
RefParType* GetRefParTypeTranslationZ();      // "Translation along Z"
RefParType* GetRefParTypeOrientation();       // "Orientation"
RefParType* GetRefParTypeConformation();      // "Conformation"
RefParType* GetRefParTypeBondLengths();       // "BondLengths"
RefParType* GetRefParTypeBondAngles();        // "Bond Angles"
RefParType* GetRefParTypeDihedralAngles();    // "Dihedral Angles " (trailing blank)
RefParType* GetRefParTypeOrthX();             // "Orth. X coordinates"
RefParType* GetRefParTypeOrthY();             // "Orth. Y coordinates"
RefParType* GetRefParTypeOrthZ();             // "Orth. Z coordinates"
RefParType* GetRefParTypeOccupancy();         // "Occupancy"
inline constexpr RefParTypeRef<&GetRefParTypeScatterer> gRefParTypeScatterer{};
inline constexpr RefParTypeRef<&GetRefParTypeTranslation> gRefParTypeTranslation{};
inline constexpr RefParTypeRef<&GetRefParTypeTranslationX> gRefParTypeTranslationX{};
inline constexpr RefParTypeRef<&GetRefParTypeTranslationY> gRefParTypeTranslationY{};
inline constexpr RefParTypeRef<&GetRefParTypeTranslationZ> gRefParTypeTranslationZ{};
inline constexpr RefParTypeRef<&GetRefParTypeOrientation> gRefParTypeOrientation{};
inline constexpr RefParTypeRef<&GetRefParTypeConformation> gRefParTypeConformation{};
inline constexpr RefParTypeRef<&GetRefParTypeBondLengths> gRefParTypeBondLengths{};
inline constexpr RefParTypeRef<&GetRefParTypeBondAngles> gRefParTypeBondAngles{};
inline constexpr RefParTypeRef<&GetRefParTypeDihedralAngles> gRefParTypeDihedralAngles{};
inline constexpr RefParTypeRef<&GetRefParTypeOrthX> gRefParTypeOrthX{};
inline constexpr RefParTypeRef<&GetRefParTypeOrthY> gRefParTypeOrthY{};
inline constexpr RefParTypeRef<&GetRefParTypeOrthZ> gRefParTypeOrthZ{};
inline constexpr RefParTypeRef<&GetRefParTypeOccupancy> gRefParTypeOccupancy{};

// ---------------------------------------------------------------------------
// RefinableObj is a virtual base: the most-derived class chooses its
// RefinableObj constructor.
class Scatterer : virtual public RefinableObj {
 public:
  // At (0,0,0), occupancy 1, colour "White", no crystal; registered in
  // "Global Scatterer Registry".
  Scatterer();
  // Copies position, occupancy, colour name, crystal and the name string;
  // fresh clocks; no parameters (derived copies rebuild them).
  Scatterer(const Scatterer& old);
  Scatterer& operator=(const Scatterer&) = delete;
  // Leaves the global registry; the crystal is not touched (removal from a
  // crystal is Crystal::RemoveScatterer).
  ~Scatterer() override;

  // ---- virtual interface, in this order
  virtual Scatterer* CreateCopy() const = 0;
  const std::string& GetClassName() const override;  // "Scatterer"
  virtual int GetNbComponent() const = 0;
  // Components in fractional coordinates with occupancy and power; brings
  // the scatterer's own list up to date and clicks its list clock.
  virtual const ScatteringComponentList& GetScatteringComponentList() const = 0;
  virtual std::string GetComponentName(int i) const = 0;
  // Through the coordinate parameter (MutateTo): a fixed parameter or an
  // unchanged value changes nothing; limits clamp, periodicity wraps.
  virtual void SetX(float x);
  virtual void SetY(float y);
  virtual void SetZ(float z);
  // Clicks the scatterer clock, then stores the value directly (no limits).
  virtual void SetOccupancy(float occupancy);
  void Print() const override = 0;
  virtual const std::string& GetColour() const;
  virtual const float* GetColourRGB() const;
  virtual std::ostream& POVRayDescription(std::ostream& os, bool onlyIndependentAtoms) const = 0;
  // Draws into the display list that the caller has opened.
  virtual void GLInitDisplayList(bool onlyIndependentAtoms, float xMin, float xMax, float yMin,
                                 float yMax, float zMin, float zMax, bool displayEnantiomer,
                                 bool displayNames) const = 0;
  virtual void InitRefParList() = 0;
  // The colour values from the colour name; an unknown name prints a line
  // and gives white.
  virtual void InitRGBColour();

  // ---- non-virtual accessors
  float GetX() const { return mXYZ(0); }
  float GetY() const { return mXYZ(1); }
  float GetZ() const { return mXYZ(2); }
  float GetOccupancy() const { return mOccupancy; }
  // The values that the "x", "y", "z" and occupancy parameters own (i = 0, 1,
  // 2 for x, y, z): panels find those parameters by these addresses.
  const float* GetXYZAddress(int i) const { return mXYZ.data() + i; }
  const float* GetOccupancyAddress() const { return &mOccupancy; }
  const RefinableObjClock& GetClockScatterer() const { return mClockScatterer; }
  RefinableObjClock& GetClockScatterer() { return mClockScatterer; }
  const RefinableObjClock& GetClockScattCompList() const { return mClockScattCompList; }
  void SetCrystal(Crystal& crystal) { mpCrystal = &crystal; }
  // The crystal that holds the scatterer; only valid once a crystal added it.
  const Crystal& GetCrystal() const { return *mpCrystal; }
  Crystal& GetCrystal() { return *mpCrystal; }
  bool HasCrystal() const { return mpCrystal != nullptr; }

 protected:
  // Adds the periodic fractional-coordinate parameters "x", "y", "z" (0 to
  // 1, not limited), attached to the scatterer's clock.
  void AddTranslationPars();
  // Gene groups of a scatterer that moves as one body (atoms, Z-matrices):
  // for each parameter of obj that is its own, translations share one new
  // group, orientations another, every other parameter gets a group of its
  // own; groups are numbered from firstGroup on, in the order of obj's list.
  void GetRigidBodyGeneGroup(const RefinableObj& obj, VeskVector<unsigned int>& groupIndex,
                             unsigned int& firstGroup) const;
  // Draws the label at the current position, lit in grey for a pale atom
  // colour rgb (so that it shows on a light background), else in white.
  static void GLDrawLabel(const std::string& label, const float* rgb);

  VeskVector<float> mXYZ;
  float mOccupancy;
  std::string mColourName;
  float mColourRGB[3];
  // Attached to every parameter of the scatterer.
  RefinableObjClock mClockScatterer;
  // Clicked when the scatterer refreshes its own component list (a cache,
  // so it may be clicked from const code).
  mutable RefinableObjClock mClockScattCompList;
  Crystal* mpCrystal;
};

// "Global Scatterer Registry": every scatterer while it exists.
ObjRegistry<Scatterer>& GlobalScattererRegistry();

}  // namespace Varnex

// The registry under the name the rest of the code base uses.
#define gScattererRegistry (::Varnex::GlobalScattererRegistry())

#endif
