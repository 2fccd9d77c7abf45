#ifndef VARNEX_MODEL_SCATTERINGPOWER_H
#define VARNEX_MODEL_SCATTERINGPOWER_H
// What scatters at a site: the scattering-power base, the power of one
// element or ion (ScatteringPowerAtom), and the scattering components (one
// site: position, occupancy, power) that scatterers and crystals list.
//
// Every power receives a run-wide integer id when it is constructed; ids are
// handed out 0, 1, 2, ... over the whole run and never reused, and
// GetScatteringPower(id) finds a living power by its id. The diffraction
// calculation keeps these ids and asks each power for its per-reflection
// scattering and temperature factors and its resonant terms.
#include <iosfwd>
#include <string>
#include <vector>

#include "core/ObjRegistry.h"
#include "core/RefParType.h"
#include "core/RefinableObj.h"
#include "core/VeskVector.h"

namespace Varnex {

class ScatteringData;
class ScatteringPowerAtom;
class ScatteringComponentList;

// ---- parameter kinds of scattering powers (made on first use, parent first)
RefParType* GetRefParTypeScatteringPower();  // "Scattering Power" under the root
RefParType* GetRefParTypeResonantScatt();    // "Resonant Scatt." under "Scattering Power"
RefParType* GetRefParTypeTemperature();      // "Temperature" under "Scattering Power"
RefParType* GetRefParTypeIsotropic();        // "Isotropic" under "Temperature"
RefParType* GetRefParTypeAnisotropic();      // "Anisotropic" under "Isotropic"
inline constexpr RefParTypeRef<&GetRefParTypeScatteringPower> gRefParTypeScatteringPower{};
inline constexpr RefParTypeRef<&GetRefParTypeResonantScatt> gRefParTypeResonantScatt{};
inline constexpr RefParTypeRef<&GetRefParTypeTemperature> gRefParTypeTemperature{};
inline constexpr RefParTypeRef<&GetRefParTypeIsotropic> gRefParTypeIsotropic{};
inline constexpr RefParTypeRef<&GetRefParTypeAnisotropic> gRefParTypeAnisotropic{};

// ---------------------------------------------------------------------------
// Abstract scattering power. RefinableObj is a virtual base: the most-derived
// class chooses its RefinableObj constructor.
class ScatteringPower : virtual public RefinableObj {
 public:
  // Takes the next id, enters the id table and "Global ScatteringPower
  // Registry", then the base Init (colour name "White", ML error 0).
  ScatteringPower();
  // Marks the id as gone (never handed out again) and leaves the registry.
  ~ScatteringPower() override;

  // "ScatteringPower"
  const std::string& GetClassName() const override;
  // Copies the occupancy-correction index and B only.
  virtual ScatteringPower& operator=(const ScatteringPower& rhs);

  // One value per reflection of `data`; spgSymPosIndex is ignored (callers pass -1).
  virtual VeskVector<float> GetScatteringFactor(const ScatteringData& data,
                                                int spgSymPosIndex = -1) const = 0;
  // At sin(theta)/lambda = 0; radiation type 0 neutron, 1 X-ray, 2 electron.
  virtual float GetForwardScatteringFactor(int radiationType) const = 0;
  virtual VeskVector<float> GetTemperatureFactor(const ScatteringData& data,
                                                 int spgSymPosIndex = -1) const = 0;
  // 1x1 matrices holding f' and f'' at the data set's wavelength.
  virtual VeskMatrix<float> GetResonantScattFactReal(const ScatteringData& data,
                                                     int spgSymPosIndex = -1) const = 0;
  virtual VeskMatrix<float> GetResonantScattFactImag(const ScatteringData& data,
                                                     int spgSymPosIndex = -1) const = 0;
  virtual bool HasAnisotropicScatteringFactor() const;   // false
  virtual bool HasAnisotropicTemperatureFactor() const;  // false
  virtual bool HasAnisotropicResonantScatt() const;      // false
  // The object's name in the base.
  virtual const std::string& GetSymbol() const;
  // Clicks the power's clock (also for an unchanged value), then stores B.
  virtual void SetBiso(float newB);
  // Radius in Angstrom (the 3D view draws atoms with it).
  virtual float GetRadius() const = 0;
  // All of this power's parameters that `obj` holds get one new common group.
  void GetGeneGroup(const RefinableObj& obj, VeskVector<unsigned int>& groupIndex,
                    unsigned int& firstGroup) const override;
  // Maximum-likelihood position error (Angstrom) and the clock of its "ML
  // Error" parameter: the diffraction calculation turns a non-zero error into
  // the factor exp(-8 pi^2 err^2 s^2).
  virtual float GetMaximumLikelihoodPositionError() const;
  virtual const RefinableObjClock& GetMaximumLikelihoodParClock() const;
  virtual void InitRefParList() = 0;
  // Colour name "White", ML error 0 (the colour values are not computed).
  virtual void Init();
  // The colour values from the colour name (named-colour table); an unknown
  // name prints a message and gives white.
  virtual void InitRGBColour();

  // True while the temperature factor is one isotropic B.
  bool IsIsotropic() const { return !HasAnisotropicTemperatureFactor(); }
  float GetBiso() const { return mBiso; }
  // For a panel that edits B in place: clicks the clock first.
  float& GetBiso();
  int GetDynPopCorrIndex() const { return mDynPopCorrIndex; }
  int GetScatteringPowerId() const { return mScatteringPowerId; }
  // Clicked whenever B or a coefficient that changes the scattering factor changes.
  const RefinableObjClock& GetClockScatteringPower() const { return mClock; }
  const float* GetColourRGB() const { return mColourRGB; }
  // Stores the three values; the colour name stays, no clock is clicked.
  void SetColour(float red, float green, float blue);

  // True when a component of `components` points to this power, or to a
  // power that computes from it. A crystal asks this of its component list
  // before it deletes a power, so that no scatterer is left pointing to a
  // deleted power.
  bool IsUsedIn(const ScatteringComponentList& components) const;
  // True when this power computes its factors from `pow` (an averaged power
  // of a group does from its atoms' powers); false for the base.
  virtual bool ComputesFrom(const ScatteringPower& pow) const;

 protected:
  // Adds the isotropic "Biso" parameter (0.1 to 5, limited) on `biso`,
  // attached to mClock.
  void AddBisoPar(float& biso);
  // The "RGBColour" element of the powers' XML (ScatteringPowerXML.cpp):
  // one line with the three components. The reader is called behind the
  // start tag and reads the text and the end tag: exactly three numbers
  // from 0 to 1, or XMLInputError naming `owner`; it changes nothing itself.
  void XMLOutputColour(std::ostream& os, int indent) const;
  static void XMLInputColour(std::istream& is, const std::string& owner, float rgb[3]);

  int mDynPopCorrIndex;
  float mBiso;
  int mScatteringPowerId;
  RefinableObjClock mClock;
  std::string mColourName;
  float mColourRGB[3];
  float mMaximumLikelihoodPositionError;
  RefinableObjClock mMaximumLikelihoodParClock;
};

// The living power that holds `id`. An id that was never handed out, or
// whose power was destroyed, prints the id and the table of used ids and
// throws VarnexException "GetScatteringPower(i):this Scattering power does
// not exist !!".
ScatteringPower& GetScatteringPower(int id);
// Number of powers constructed so far in this run (the next id).
int GetNbScatteringPowerCreated();

// "Global ScatteringPower Registry": every power while it exists.
ObjRegistry<ScatteringPower>& GlobalScatteringPowerRegistry();
// "Global ScatteringPowerAtom Registry": every atomic power while it exists.
ObjRegistry<ScatteringPowerAtom>& GlobalScatteringPowerAtomRegistry();

// ---------------------------------------------------------------------------
// The scattering power of one element or ion, from the element tables.
// exp(-B s^2) for every reflection of the data set (s = sin(theta)/lambda).
VeskVector<float> IsotropicTemperatureFactor(const ScatteringData& data, float biso);

class ScatteringPowerAtom : virtual public ScatteringPower {
 public:
  // Empty until Init(name, symbol, B) (the XML reader calls it).
  ScatteringPowerAtom();
  ScatteringPowerAtom(const std::string& name, const std::string& symbol, float bIso = 1.0f);
  ~ScatteringPowerAtom() override;

  // "ScatteringPowerAtom"
  const std::string& GetClassName() const override;
  // X-rays: f0(s) = c + sum a_i exp(-b_i s^2), without f'. Neutrons: the
  // real scattering length for every reflection (an element without a
  // tabulated length throws). Electrons throw.
  VeskVector<float> GetScatteringFactor(const ScatteringData& data,
                                        int spgSymPosIndex = -1) const override;
  float GetForwardScatteringFactor(int radiationType) const override;
  // exp(-B s^2) for every radiation.
  VeskVector<float> GetTemperatureFactor(const ScatteringData& data,
                                         int spgSymPosIndex = -1) const override;
  // X-rays: the tabulated terms at 12398.4/lambda eV (0 where the table has
  // none, or when the wavelength is 0). Neutrons: f' 0, f'' the imaginary
  // scattering length. Electrons: 0.
  VeskMatrix<float> GetResonantScattFactReal(const ScatteringData& data,
                                             int spgSymPosIndex = -1) const override;
  VeskMatrix<float> GetResonantScattFactImag(const ScatteringData& data,
                                             int spgSymPosIndex = -1) const override;
  const std::string& GetSymbol() const override;
  float GetRadius() const override;
  void Print() const override;
  void InitRefParList() override;
  // The "ScatteringPowerAtom" element (ScatteringPowerXML.cpp). The reader
  // initialises the power from the tables for its "Symbol" (an unknown
  // symbol is an XMLInputError), then reads Biso, "ML Error" and the
  // colour; a failed read leaves the power as it was.
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  void XMLInput(std::istream& is, const XMLVeskTag& tag) override;

  // Sets name, symbol and B (no click), then the coefficients, atomic number,
  // radius and element colour from the tables; resets the ML error. A symbol
  // that the tables cannot match (no element, no X-ray form factor) throws
  // VarnexException and changes nothing.
  void Init(const std::string& name, const std::string& symbol, float bIso);
  using ScatteringPower::Init;
  // Table copies of Init; each clicks the power's clock.
  void InitAtScattCoeffsWK95();
  void InitAtNeutronScattCoeffs();

  int GetAtomicNumber() const { return mAtomicNumber; }
  float GetNeutronScattLengthReal() const { return mNeutronScattLengthReal; }
  float GetNeutronScattLengthImag() const { return mNeutronScattLengthImag; }

 protected:
  std::string mSymbol;
  int mAtomicNumber;
  VeskVector<float> mScattA;
  VeskVector<float> mScattB;
  float mScattC;
  float mNeutronScattLengthReal;
  float mNeutronScattLengthImag;
  float mRadius;

 private:
  // Both resonant terms at the data set's radiation.
  void GetResonantTerms(const ScatteringData& data, float& fprime, float& fsecond) const;
  // Throws VarnexException when the symbol has no neutron scattering length.
  void CheckNeutronData(const char* where) const;

  // False for an element the neutron table lacks (neutron factors then throw).
  bool mHasNeutronData;
};

// ---------------------------------------------------------------------------
// One scattering site, copied by value. The power is not owned; null for a
// dummy atom.
struct ScatteringComponent {
  ScatteringComponent();
  // x, y, z, occupancy, correction, then the power's address, id and name.
  void Print() const;

  float mX;
  float mY;
  float mZ;
  float mOccupancy;
  const ScatteringPower* mpScattPow;
  float mDynPopCorr;  // set by the crystal
};

// An ordered list of components, stored contiguously by value; rebuilding
// after Reset reuses the capacity.
class ScatteringComponentList {
 public:
  ScatteringComponentList();
  explicit ScatteringComponentList(long nbComponent);
  ScatteringComponentList(const ScatteringComponentList& old);
  ~ScatteringComponentList();

  void Reset();
  // Range-checked access: a negative index throws; an index past the end
  // prints the whole list, then throws (VarnexException).
  // Inline: the structure factors read every component at every trial.
  const ScatteringComponent& operator()(long i) const {
    if (static_cast<unsigned long>(i) >= mvComponent.size()) OutOfRange(i, false);
    return mvComponent[static_cast<std::size_t>(i)];
  }
  ScatteringComponent& operator()(long i) {
    if (static_cast<unsigned long>(i) >= mvComponent.size()) OutOfRange(i, true);
    return mvComponent[static_cast<std::size_t>(i)];
  }
  long GetNbComponent() const { return static_cast<long>(mvComponent.size()); }
  ScatteringComponentList& operator=(const ScatteringComponentList& rhs);
  // Appends copies of the other list's components.
  void operator+=(const ScatteringComponentList& rhs);
  // Appends one component with every field zero and no power.
  void operator++();
  void Print() const;

 private:
  // The range errors of the const and the mutable operator(): throws.
  [[noreturn]] void OutOfRange(long i, bool mutableAccess) const;
  std::vector<ScatteringComponent> mvComponent;
};

}  // namespace Varnex

// The registries under the names the rest of the code base uses.
#define gScatteringPowerRegistry (::Varnex::GlobalScatteringPowerRegistry())
#define gScatteringPowerAtomRegistry (::Varnex::GlobalScatteringPowerAtomRegistry())

#endif
