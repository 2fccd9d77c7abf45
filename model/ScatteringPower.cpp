/*
 * Keeps an id table and two registries of living scattering powers, and turns element-table data
 * into the per-reflection factors that a diffraction calculation multiplies together. Constructing
 * a power claims a table slot and enters the registries; destroying it blanks the slot and leaves
 * them. An atomic power is filled by Init, which copies table rows into members, and the factor
 * methods then read those members by radiation type, except that the X-ray resonant terms are
 * looked up at each call. Component lists point to powers without owning them, so a power must
 * outlive the lists that name it. Clocks record changes to B and the coefficients.
 */
#include "model/ScatteringPower.h"

#include <cmath>
#include <iostream>
#include <mutex>
#include <sstream>

#include "core/NuvStreamFormat.h"
#include "core/Trace.h"
#include "core/VarnexException.h"
#include "diffraction/ScatteringData.h"
#include "model/ColourTable.h"
#include "model/ElementTables.h"

namespace Varnex {

// ===========================================================================
// Parameter kinds

RefParType* GetRefParTypeScatteringPower() {
  // The parent kind is an argument of the constructor, so it exists before this one whichever
  // getter is called first. The object is never deleted, which keeps the pointer usable while
  // other statics are being destroyed.
  static RefParType* type = new RefParType(GetRefParTypeVarnex(), "Scattering Power");
  return type;
}
RefParType* GetRefParTypeResonantScatt() {
  static RefParType* type = new RefParType(GetRefParTypeScatteringPower(), "Resonant Scatt.");
  return type;
}
RefParType* GetRefParTypeTemperature() {
  static RefParType* type = new RefParType(GetRefParTypeScatteringPower(), "Temperature");
  return type;
}
RefParType* GetRefParTypeIsotropic() {
  static RefParType* type = new RefParType(GetRefParTypeTemperature(), "Isotropic");
  return type;
}
RefParType* GetRefParTypeAnisotropic() {
  static RefParType* type = new RefParType(GetRefParTypeIsotropic(), "Anisotropic");
  return type;
}

// ===========================================================================
// The id table and the registries

namespace {

// Entry id is the power that received that id. The table grows with the
// number of powers made, so a long session never runs out of ids; the lock
// lets powers be made in a worker thread while another looks one up.
struct ScatteringPowerTable {
  // Guards both vectors, which grow together and have equal length, so one index is valid in both.
  std::mutex mutex;
  std::vector<ScatteringPower*> powers;
  std::vector<bool> used;
};

// A function-local static is built at its first use, so a power constructed during the static
// initialisation of another source file still finds a working table.
ScatteringPowerTable& PowerTable() {
  static ScatteringPowerTable table;
  return table;
}

}  // namespace

ObjRegistry<ScatteringPower>& GlobalScatteringPowerRegistry() {
  // The result is dropped; the call makes the root kind exist before the registry is built.
  GetRefParTypeVarnex();
  static ObjRegistry<ScatteringPower> registry("Global ScatteringPower Registry");
  return registry;
}

ObjRegistry<ScatteringPowerAtom>& GlobalScatteringPowerAtomRegistry() {
  // Built after the table and the power registry, so destroyed before them.
  GlobalScatteringPowerRegistry();
  PowerTable();
  static ObjRegistry<ScatteringPowerAtom> registry("Global ScatteringPowerAtom Registry");
  return registry;
}

namespace {
// The kinds, the registries and the table exist once static initialisation
// is over, in this order, even if no power is made.
[[maybe_unused]] const bool sScatteringPowerModuleBuilt =
    (GetRefParTypeScatteringPower(), GetRefParTypeResonantScatt(), GetRefParTypeTemperature(),
     GetRefParTypeIsotropic(), GetRefParTypeAnisotropic(), GlobalScatteringPowerRegistry(), PowerTable(),
     GlobalScatteringPowerAtomRegistry(), true);
}  // namespace

// The lock covers the lookup only. The reference is used after it is released, so the caller must
// see to it that the power is not destroyed meanwhile.
ScatteringPower& GetScatteringPower(int id) {
  DebugMessage(2, "GetScatteringPower(i):" << id);
  ScatteringPowerTable& table = PowerTable();
  std::unique_lock<std::mutex> lock(table.mutex);
  // The sign is tested before the cast, because a negative id would turn into a huge unsigned
  // number. With three powers made, ids 0 to 2 pass the size test and 3 fails; the used flag then
  // rejects an id whose power is gone.
  if (id >= 0 && static_cast<std::size_t>(id) < table.used.size() && table.used[id]) return *table.powers[id];
  std::cout << id << std::endl;
  for (bool u : table.used) std::cout << u << '\n';
  std::cout << std::flush;
  // The table has been printed under the lock; releasing it here means the exception is built and
  // thrown with the table free for other threads.
  lock.unlock();
  throw VarnexException("GetScatteringPower(i):this Scattering power does not exist !!");
}

// Destroyed powers keep their slots, so they count too: after making three powers and destroying
// one, the result is still 3.
int GetNbScatteringPowerCreated() {
  ScatteringPowerTable& table = PowerTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  return static_cast<int>(table.powers.size());
}

// ===========================================================================
// ScatteringPower

ScatteringPower::ScatteringPower()
    : mDynPopCorrIndex(0), mBiso(1.0f), mScatteringPowerId(0), mColourRGB{1.0f, 1.0f, 1.0f},
      mMaximumLikelihoodPositionError(0.0f) {
  DebugMessage(5, "ScatteringPower::ScatteringPower():" << mName);
  {
    ScatteringPowerTable& table = PowerTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    // The id is the table size before the append, so it equals the index of the new slot. Reading
    // the size and both appends share one lock, otherwise two threads could take the same id.
    mScatteringPowerId = static_cast<int>(table.powers.size());
    table.powers.push_back(this);
    table.used.push_back(true);
  }
  // Registered after the table lock is released, so the registry's own work never runs while the
  // id table is held.
  gScatteringPowerRegistry.Register(*this);
  // Init sets the colour name but not the colour values; those come from the initialiser list.
  ScatteringPower::Init();
}

ScatteringPower::~ScatteringPower() {
  DebugMessage(5, "ScatteringPower::~ScatteringPower():" << mName);
  {
    ScatteringPowerTable& table = PowerTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    // The slot is blanked rather than erased, since erasing would shift the later slots and make
    // their ids point to the wrong powers.
    table.used[mScatteringPowerId] = false;
    table.powers[mScatteringPowerId] = nullptr;
  }
  gScatteringPowerRegistry.Deregister(*this);
}

const std::string& ScatteringPower::GetClassName() const {
  static const std::string className("ScatteringPower");
  return className;
}

// The id must stay, because it is this object's own slot in the table. Name, colour and position
// error are likewise left as they were.
ScatteringPower& ScatteringPower::operator=(const ScatteringPower& rhs) {
  DebugMessage(2, "ScatteringPower::operator=():" << mName);
  mDynPopCorrIndex = rhs.mDynPopCorrIndex;
  mBiso = rhs.mBiso;
  return *this;
}

bool ScatteringPower::HasAnisotropicScatteringFactor() const { return false; }
bool ScatteringPower::HasAnisotropicTemperatureFactor() const { return false; }
bool ScatteringPower::HasAnisotropicResonantScatt() const { return false; }

const std::string& ScatteringPower::GetSymbol() const { return GetName(); }

void ScatteringPower::SetBiso(float newB) {
  // Checked before the click and the store, so if the check throws, neither the clock nor B has
  // changed.
  RequireFinite(newB, "ScatteringPower::SetBiso(): ", mName, "Biso");
  mClock.Click();
  mBiso = newB;
}

// The click happens at the call, not at the write. Code that edits B again later should fetch the
// reference again, or the clock will not show the second edit.
float& ScatteringPower::GetBiso() {
  mClock.Click();
  return mBiso;
}

// Parameters are matched by address, not by name, so equally named parameters of other powers are
// not caught. Example: with firstGroup 4 and two matches, both entries of groupIndex become 4 and
// firstGroup becomes 5; with no match nothing changes.
void ScatteringPower::GetGeneGroup(const RefinableObj& obj, VeskVector<unsigned int>& groupIndex,
                                   unsigned int& firstGroup) const {
  DebugMessage(4, "ScatteringPower::GetGeneGroup()");
  unsigned int group = 0;
  for (long i = 0; i < obj.GetNbPar(); ++i)
    for (long j = 0; j < GetNbPar(); ++j)
      if (&obj.GetParByIndex(i) == &GetParByIndex(j)) {
        // Zero means that no group has been taken yet, so firstGroup must start at 1 or more.
        // Starting at 0, the first match would get group 0 and the second would take a new group
        // 1.
        if (group == 0) group = firstGroup++;
        groupIndex(i) = group;
      }
}

float ScatteringPower::GetMaximumLikelihoodPositionError() const { return mMaximumLikelihoodPositionError; }

const RefinableObjClock& ScatteringPower::GetMaximumLikelihoodParClock() const {
  return mMaximumLikelihoodParClock;
}

void ScatteringPower::Init() {
  DebugMessage(2, "ScatteringPower::Init():" << mName);
  mColourName = "White";
  mMaximumLikelihoodPositionError = 0.0f;
  DebugMessage(2, "ScatteringPower::Init():End");
}

void ScatteringPower::InitRGBColour() {
  DebugMessage(2, "ScatteringPower::InitRGBColour()");
  // Overwrites whatever SetColour stored, so a custom colour has to be set after this call.
  if (!NamedColourRGB(mColourName, mColourRGB))
    std::cout << "Could not find colour:" << mColourName << " for ScatteringPower " << mName << std::endl;
  DebugMessage(2, "->RGBColour:" << mColourName << " " << mColourRGB[0] << " " << mColourRGB[1] << " "
                                 << mColourRGB[2]);
}

// The values are stored unchecked, and the next InitRGBColour replaces them with those of the
// colour name.
void ScatteringPower::SetColour(float red, float green, float blue) {
  mColourRGB[0] = red;
  mColourRGB[1] = green;
  mColourRGB[2] = blue;
}

bool ScatteringPower::IsUsedIn(const ScatteringComponentList& components) const {
  for (long i = 0; i < components.GetNbComponent(); ++i) {
    const ScatteringPower* pow = components(i).mpScattPow;
    // The question is put to the component's power, with this one as argument: does it compute
    // from me? A null pointer is a dummy atom and is skipped, and an empty list gives false.
    if (pow == this || (pow != nullptr && pow->ComputesFrom(*this))) return true;
  }
  return false;
}

bool ScatteringPower::ComputesFrom(const ScatteringPower&) const { return false; }

// ===========================================================================
// ScatteringPowerAtom

namespace {

// Display colour of an element; every other atomic number is white.
const char* ElementColourName(int z) {
  switch (z) {
    case 6: return "Gray50";
    case 7: return "DarkGreen";
    case 8: return "Red";
    case 16: return "Yellow";
    case 17: return "SeaGreen";
    case 24: return "Gray20";
    case 25: return "MediumWood";
    case 26: return "Orange";
    case 27: return "Pink";
    case 28: return "Green";
    case 29: return "Copper";
    case 30: return "Gray80";
    case 34: return "Flesh";
    case 47: return "Silver";
    case 53: return "OrangeRed";
    case 60: return "CornflowerBlue";
    case 68: return "SkyBlue";
    case 73: return "Blue";
    case 77: return "ForestGreen";
    case 79: return "Gold";
    case 80: return "VioletRed";
    default: return "White";
  }
}

// Being noreturn, it lets callers use their table pointers after the null test without a further
// branch.
[[noreturn]] void UnknownSymbol(const std::string& where, const std::string& symbol, const std::string& name) {
  ThrowVarnexException(where, ": the element tables hold no element or ion for the symbol \"", symbol,
                       "\" (scattering power \"", name, "\")");
}

// Being noreturn, it lets a switch end in this call without giving its result a value.
[[noreturn]] void NoElectrons(const std::string& where) {
  throw VarnexException(where + ": Scattering factors not implemented for electrons yet !!!:");
}

}  // namespace

// Until Init runs, the zero coefficients give an X-ray factor of 0, and neutron factors throw
// because mHasNeutronData is false.
ScatteringPowerAtom::ScatteringPowerAtom()
    : mAtomicNumber(0), mScattA(5), mScattB(5), mScattC(0.0f), mNeutronScattLengthReal(0.0f),
      mNeutronScattLengthImag(0.0f), mRadius(0.0f), mHasNeutronData(false) {
  DebugMessage(5, "ScatteringPowerAtom::ScatteringPowerAtom():" << mName);
  mScattA = 0.0f;
  mScattB = 0.0f;
  gScatteringPowerAtomRegistry.Register(*this);
  InitRefParList();
}

ScatteringPowerAtom::ScatteringPowerAtom(const std::string& name, const std::string& symbol, float bIso)
    : mAtomicNumber(0), mScattA(5), mScattB(5), mScattC(0.0f), mNeutronScattLengthReal(0.0f),
      mNeutronScattLengthImag(0.0f), mRadius(0.0f), mHasNeutronData(false) {
  DebugMessage(5, "ScatteringPowerAtom::ScatteringPowerAtom(n,s,B):" << name);
  mScattA = 0.0f;
  mScattB = 0.0f;
  gScatteringPowerAtomRegistry.Register(*this);
  // Inside a constructor the virtual call reaches this class's version, even when a derived object
  // is being built. It comes before Init because the parameters hold member addresses and so see
  // the values Init writes later. Init does not repeat it, so a power can be initialised again
  // without adding its parameters twice.
  InitRefParList();
  Init(name, symbol, bIso);
}

// Runs before the base destructor, so the power leaves the atom registry first, then the id table
// and the general registry.
ScatteringPowerAtom::~ScatteringPowerAtom() {
  DebugMessage(5, "ScatteringPowerAtom::~ScatteringPowerAtom():" << mName);
  gScatteringPowerAtomRegistry.Deregister(*this);
}

const std::string& ScatteringPowerAtom::GetClassName() const {
  static const std::string className("ScatteringPowerAtom");
  return className;
}

void ScatteringPowerAtom::Init(const std::string& name, const std::string& symbol, float bIso) {
  DebugMessage(4, "ScatteringPowerAtom::Init(n,s,b)" << name << " " << mScatteringPowerId);
  // Refuse an unknown symbol before anything changes.
  const char* label = symbol.c_str();
  const ElementEntry* element = LookupElement(label);
  const AtomRadiusEntry* radius = LookupAtomRadius(label);
  // The neutron table is not tested here: an element without a scattering length is still accepted
  // for X-ray work, and is refused only when a neutron factor is asked for.
  if (element == nullptr || radius == nullptr || LookupFormFactorWK95(label) == nullptr)
    UnknownSymbol("ScatteringPowerAtom::Init()", symbol, name);

  // Comes first because it resets the colour name to White, which the element colour set further
  // down must replace.
  ScatteringPower::Init();
  SetName(name);
  // Must precede the two coefficient calls, which take no argument and look up their rows by
  // mSymbol.
  mSymbol = symbol;
  mBiso = bIso;
  InitAtScattCoeffsWK95();
  InitAtNeutronScattCoeffs();
  mAtomicNumber = element->Z;
  mRadius = radius->radius;
  DebugMessage(4, "ScatteringPowerAtom::Init():/Name=" << mName << " /Symbol=" << mSymbol
                                                        << " /Atomic Number=" << mAtomicNumber);
  // The index is the atomic number, so powers of one element share it: two oxygen powers with
  // different B both get 8.
  mDynPopCorrIndex = mAtomicNumber;
  mColourName = ElementColourName(mAtomicNumber);
  // Needs the colour name assigned just above; called earlier, it would give the colour values for
  // White.
  InitRGBColour();
  DebugMessage(3, "ScatteringPowerAtom::Init(n,s,b):End");
}

// Can be called alone to reload the coefficients for the current symbol. When the lookup fails it
// throws with the old coefficients untouched, though the clock has already been clicked.
void ScatteringPowerAtom::InitAtScattCoeffsWK95() {
  DebugEnter(3, "ScatteringPowerAtom::InitAtScattCoeffsWK95():" << mName);
  mClock.Click();
  const FormFactorWK95Entry* e = LookupFormFactorWK95(mSymbol.c_str());
  if (e == nullptr) {
    // Logged before the throw, which would skip the call at the end and leave the DebugEnter
    // without its DebugExit.
    DebugExit(3, "ScatteringPowerAtom::InitAtScattCoeffsWK95():" << mName);
    UnknownSymbol("ScatteringPowerAtom::InitAtScattCoeffsWK95()", mSymbol, mName);
  }
  for (int i = 0; i < 5; ++i) {
    mScattA(i) = e->a[i];
    mScattB(i) = e->b[i];
  }
  mScattC = e->c;
  DebugMessage(2, "ScatteringPowerAtom::InitAtScattCoeffsWK95():" << mSymbol << " -> " << e->label);
  DebugExit(3, "ScatteringPowerAtom::InitAtScattCoeffsWK95():" << mName);
}

void ScatteringPowerAtom::InitAtNeutronScattCoeffs() {
  DebugEnter(3, "ScatteringPowerAtom::InitAtNeutronScattCoeffs():" << mName);
  mClock.Click();
  const NeutronScatteringEntry* e = LookupNeutronScattering(mSymbol.c_str());
  const ElementEntry* element = LookupElement(mSymbol.c_str());
  // Finds which element the matched row really belongs to. For Pu matched to the row of P, the
  // atomic numbers 94 and 15 differ, so the row is rejected. A missing row or element counts as no
  // data as well.
  const ElementEntry* rowElement = e != nullptr ? LookupElement(e->label, true) : nullptr;
  // The table lacks Po, At, Rn and the elements from Fr on but Th and U; the
  // prefix fallback would give them the length of another element (Pu that
  // of P). Such a power has no neutron data, and neutron factors refuse it.
  mHasNeutronData = element != nullptr && rowElement != nullptr && rowElement->Z == element->Z;
  // Both lengths are zeroed when there is no data, so initialising again with another symbol
  // leaves no value of the previous element behind.
  mNeutronScattLengthReal = mHasNeutronData ? e->bReal : 0.0f;
  mNeutronScattLengthImag = mHasNeutronData ? e->bImag : 0.0f;
  DebugExit(3, "ScatteringPowerAtom::InitAtNeutronScattCoeffs():" << mName);
}

void ScatteringPowerAtom::CheckNeutronData(const char* where) const {
  if (!mHasNeutronData)
    ThrowVarnexException(where, ": no neutron scattering length is tabulated for \"", mSymbol,
                         "\" (scattering power \"", mName, "\")");
}

VeskVector<float> ScatteringPowerAtom::GetScatteringFactor(const ScatteringData& data, int) const {
  DebugEnter(3, "ScatteringPower::GetScatteringFactor(&data):" << mName);
  const long n = data.GetNbRefl();
  VeskVector<float> sf(n);
  float* f = sf.data();
  switch (data.GetRadiationType()) {
    case 0: {
      DebugMessage(3, "ScatteringPower::GetScatteringFactor():NEUTRON:" << mName);
      // The flag is tested here, although CheckNeutronData tests it too, so that DebugExit is
      // reached before the throw.
      if (!mHasNeutronData) {
        DebugExit(3, "ScatteringPower::GetScatteringFactor(&data):End");
        CheckNeutronData("ScatteringPowerAtom::GetScatteringFactor(data)");
      }
      // The length does not depend on the scattering angle, so each reflection gets the same
      // value. The imaginary part is delivered separately by GetResonantScattFactImag.
      for (long k = 0; k < n; ++k) f[k] = mNeutronScattLengthReal;
      break;
    }
    case 1: {
      DebugMessage(3, "ScatteringPower::GetScatteringFactor():XRAY:" << mName);
      const float* s = data.GetSinThetaOverLambda().data();
      const float* a = mScattA.data();
      const float* b = mScattB.data();
      for (long k = 0; k < n; ++k) {
        // The square is computed once per reflection for all five terms. Example: with s = 0.5, s2
        // is 0.25, and a term with a = 2 and b = 4 adds 2 exp(-1), about 0.74.
        const float s2 = s[k] * s[k];
        float v = mScattC;
        for (int i = 0; i < 5; ++i) v += a[i] * std::exp(-b[i] * s2);
        f[k] = v;
      }
      break;
    }
    default:
      DebugExit(3, "ScatteringPower::GetScatteringFactor(&data):End");
      NoElectrons("ScatteringPowerAtom::GetScatteringFactor(data)");
  }
  DebugExit(3, "ScatteringPower::GetScatteringFactor(&data):End");
  return sf;
}

// At s = 0 each exponential is 1, so the X-ray value reduces to the sum of the five a coefficients
// and c, the same as GetScatteringFactor gives for such a reflection. The neutron case is checked
// first and throws without data.
float ScatteringPowerAtom::GetForwardScatteringFactor(int radiationType) const {
  float f;
  switch (radiationType) {
    case 0:
      CheckNeutronData("ScatteringPowerAtom::GetForwardScatteringFactor(data)");
      f = mNeutronScattLengthReal;
      break;
    case 1:
      f = mScattA(0) + mScattA(1) + mScattA(2) + mScattA(3) + mScattA(4) + mScattC;
      break;
    default:
      NoElectrons("ScatteringPowerAtom::GetForwardScatteringFactor(data)");
  }
  DebugMessage(3, "ScatteringPower::GetScatteringFactor(&data):End");
  return f;
}

VeskVector<float> ScatteringPowerAtom::GetTemperatureFactor(const ScatteringData& data, int) const {
  DebugMessage(3, "ScatteringPower::GetTemperatureFactor(&data):" << mName);
  return IsotropicTemperatureFactor(data, mBiso);
}

// A free function taking B as an argument, so it is not tied to atomic powers. With B = 1 and s =
// 0.5 the factor is exp(-0.25), about 0.78; B = 0 gives 1 for finite s.
VeskVector<float> IsotropicTemperatureFactor(const ScatteringData& data, float biso) {
  const long n = data.GetNbRefl();
  VeskVector<float> tf(n);
  const float* s = data.GetSinThetaOverLambda().data();
  float* t = tf.data();
  for (long k = 0; k < n; ++k) t[k] = std::exp(-biso * s[k] * s[k]);
  return tf;
}

void ScatteringPowerAtom::GetResonantTerms(const ScatteringData& data, float& fprime, float& fsecond) const {
  // Both outputs are zeroed first, so the branches that find nothing can simply break. Electrons
  // therefore yield 0 here, whereas GetScatteringFactor throws for them.
  fprime = 0.0f;
  fsecond = 0.0f;
  switch (data.GetRadiationType()) {
    case 0:
      CheckNeutronData("ScatteringPowerAtom::GetResonantScattFact(data)");
      fsecond = mNeutronScattLengthImag;
      break;
    case 1: {
      const VeskVector<float> wavelength = data.GetWavelength();
      // Without a wavelength there is no energy to look up, and reading element 0 of an empty
      // vector would be out of range.
      if (wavelength.size() == 0) break;
      // Wavelength in Angstrom to photon energy in eV: 1.54 gives about 8051. Only the first
      // wavelength counts when the data set has several.
      const float energy = 12398.4f / wavelength(0);
      GetAnomalousTerms(mSymbol.c_str(), energy, fprime, fsecond);
      // Such large negative values mark an absent table entry. If either term is absent both are
      // dropped, so f' and f'' are never taken from a half-filled entry.
      if (fprime < -9000.0f || fsecond < -9000.0f) {
        fprime = 0.0f;
        fsecond = 0.0f;
      }
      break;
    }
    default:
      break;
  }
}

VeskMatrix<float> ScatteringPowerAtom::GetResonantScattFactReal(const ScatteringData& data, int) const {
  DebugMessage(3, "ScatteringPower::GetResonantScattFactReal(&data):" << mName);
  // Left unset because GetResonantTerms writes both before anything else. Real and imaginary parts
  // are requested separately, so the table lookup is done once for each.
  float fprime, fsecond;
  GetResonantTerms(data, fprime, fsecond);
  VeskMatrix<float> m(1, 1);
  m(0, 0) = fprime;
  return m;
}

VeskMatrix<float> ScatteringPowerAtom::GetResonantScattFactImag(const ScatteringData& data, int) const {
  DebugMessage(3, "ScatteringPower::GetResonantScattFactImag():" << mName);
  float fprime, fsecond;
  GetResonantTerms(data, fprime, fsecond);
  VeskMatrix<float> m(1, 1);
  m(0, 0) = fsecond;
  return m;
}

// The base returns the object's name; here it is the table symbol, so two powers named differently
// can report the same symbol.
const std::string& ScatteringPowerAtom::GetSymbol() const {
  DebugMessage(5, "ScatteringPowerAtom::GetSymbol():");
  return mSymbol;
}

float ScatteringPowerAtom::GetRadius() const { return mRadius; }

void ScatteringPowerAtom::Print() const {
  DebugMessage(1, "ScatteringPowerAtom::Print()");
  std::cout << "ScatteringPowerAtom (" << mName << "," << FormatString(mSymbol, 4) << ") :"
            << FormatFloat(mBiso, 10, 4);
  if (gDebugLevelActive.load() <= 10) std::cout << "at " << this;
  std::cout << std::endl;
}

// The parameter works on the address of biso, so that variable must live as long as this power.
// The limits 0.1 and 5 belong to the parameter; SetBiso does not pass them on, so a direct call is
// not held to them.
void ScatteringPower::AddBisoPar(float& biso) {
  RefinablePar par("Biso", &biso, 0.1f, 5.0f, gRefParTypeIsotropic, REFPAR_DERIV_STEP_ABSOLUTE, true, true,
                   true, false, 1.0f);
  par.SetDerivativeStep(0.001f);
  par.SetGlobalOptStep(0.5f);
  // Ties changes made through the parameter to the same clock that SetBiso clicks, so users of
  // GetClockScatteringPower notice a refinement step as well.
  par.AssignClock(mClock);
  AddPar(par);
}

void ScatteringPowerAtom::InitRefParList() {
  DebugMessage(5, "ScatteringPowerAtom::InitRefParList():" << mName);
  AddBisoPar(mBiso);
  {
    RefinablePar par("ML Error", &mMaximumLikelihoodPositionError, 0.0f, 1.0f, gRefParTypeScatteringPower,
                     REFPAR_DERIV_STEP_ABSOLUTE, true, true, true, false, 1.0f);
    par.SetDerivativeStep(0.0001f);
    par.SetGlobalOptStep(0.001f);
    // A clock of its own: refining the position error does not click mClock, so factors that
    // depend only on B and the coefficients need not be recomputed.
    par.AssignClock(mMaximumLikelihoodParClock);
    AddPar(par);
  }
}

// ===========================================================================
// ScatteringComponent, ScatteringComponentList

ScatteringComponent::ScatteringComponent()
    : mX(0.0f), mY(0.0f), mZ(0.0f), mOccupancy(0.0f), mpScattPow(nullptr), mDynPopCorr(0.0f) {}

void ScatteringComponent::Print() const {
  // Default float format, whatever earlier column output left on the stream.
  std::ostringstream line;
  line << mX << " " << mY << " " << mZ << " " << mOccupancy << " " << mDynPopCorr << " "
       << static_cast<const void*>(mpScattPow);
  // A dummy atom has no power, so its line ends after the null address.
  if (mpScattPow != nullptr) line << " " << mpScattPow->GetScatteringPowerId() << " " << mpScattPow->GetName();
  std::cout << line.str() << std::endl;
}

ScatteringComponentList::ScatteringComponentList() {}

ScatteringComponentList::ScatteringComponentList(long nbComponent)
    : mvComponent(nbComponent > 0 ? static_cast<std::size_t>(nbComponent) : 0) {}

ScatteringComponentList::ScatteringComponentList(const ScatteringComponentList& old)
    : mvComponent(old.mvComponent) {}

ScatteringComponentList::~ScatteringComponentList() {}

// The components hold plain pointers, so clearing the list deletes no power.
void ScatteringComponentList::Reset() { mvComponent.clear(); }

// The inline operators compare i as an unsigned number, which turns -1 into a huge value and
// catches both errors with one test. The sign is examined only here, to choose the message.
void ScatteringComponentList::OutOfRange(long i, bool mutableAccess) const {
  if (i < 0)
    throw VarnexException(mutableAccess ? "ScatteringComponentList::operator()&(i):: i<0!!"
                                        : "ScatteringComponentList::operator()&(i)::i<0!!");
  // Printed before the throw to show what the list held. For an empty list and index 0 that is
  // just the count, 0.
  Print();
  throw VarnexException(mutableAccess ? "ScatteringComponentList::operator()&(i)::i>mNbComponent!!"
                                      : "ScatteringComponentList::operator()(i)::i>mNbComponent!!");
}

ScatteringComponentList& ScatteringComponentList::operator=(const ScatteringComponentList& rhs) {
  DebugMessage(1, "ScatteringComponentList::operator=()");
  if (this != &rhs) mvComponent = rhs.mvComponent;
  DebugMessage(0, "ScatteringComponentList::operator=():End");
  return *this;
}

void ScatteringComponentList::operator+=(const ScatteringComponentList& rhs) {
  if (this == &rhs) {
    // Appending a list to itself doubles it (inserting a range of the vector
    // into itself would read moved storage).
    const std::vector<ScatteringComponent> copy(rhs.mvComponent);
    mvComponent.insert(mvComponent.end(), copy.begin(), copy.end());
    return;
  }
  // The components are copied but their power pointers are not followed, so both lists then refer
  // to the same powers.
  mvComponent.insert(mvComponent.end(), rhs.mvComponent.begin(), rhs.mvComponent.end());
}

// Growth may move the storage, so references obtained from operator() before this call must be
// fetched again. The new component is the last one, at index GetNbComponent() - 1.
void ScatteringComponentList::operator++() {
  DebugMessage(1, "ScatteringComponentList::operator++()");
  mvComponent.emplace_back();
}

void ScatteringComponentList::Print() const {
  DebugEnter(5, "ScatteringComponentList::Print()");
  std::cout << "Number of Scattering components:" << GetNbComponent() << std::endl;
  for (long i = 0; i < GetNbComponent(); ++i) {
    std::cout << i << ":";
    // Indexes the vector directly instead of through operator(), whose range error would itself
    // call Print.
    mvComponent[static_cast<std::size_t>(i)].Print();
  }
  DebugExit(5, "ScatteringComponentList::Print()");
}

}  // namespace Varnex
