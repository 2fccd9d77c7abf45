/*
 * Turns a table of rows, in which a row is placed by bond length, bond angle and dihedral relative
 * to earlier rows, into atom positions and scattering components for a crystal. Changes click
 * mClockScatterer; getters go through UpdateCoordinates and UpdateScattCompList, which recompute
 * when that clock or the lattice clock is newer than their own. During a run, GlobalOptRandomMove
 * occasionally turns one dihedral, or Psi, and may let ZMoveMinimizer adjust other parameters so
 * that chosen atoms stay near their old places. The minimiser's parameters point to the
 * scatterer's own values, so its result needs no copying back.
 */
#include "model/ZScatterer.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

#include "core/Hooks.h"
#include "core/Random.h"
#include "core/Trace.h"
#include "core/VarnexException.h"
#include "model/Crystal.h"
#include "model/Mat3.h"

namespace Varnex {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr float kTwoPi = static_cast<float>(2 * kPi);
constexpr float kRadToDeg = static_cast<float>(180 / kPi);

// Null until SetGlobalScatteringPowerFactory() is called; SetUseGlobalScatteringPower() refuses to
// switch on while it is null. Atomic, so one thread may set it while another reads it.
std::atomic<ZScatterer::GlobalScatteringPowerFactory> gGlobalScattPowFactory{nullptr};

// Builds a parameter name from a row and its reference rows; a negative index is left out.
// Joined("Dihed", 3, 2, 1, 0) gives "Dihed3-2-1-0", and Joined("Occupancy", 3) gives "Occupancy3".
std::string Joined(const char* prefix, int a, int b = -1, int c = -1, int d = -1) {
  std::ostringstream s;
  s << prefix << a;
  if (b >= 0) s << '-' << b;
  if (c >= 0) s << '-' << c;
  if (d >= 0) s << '-' << d;
  return s.str();
}

// Into [0, 1).
float Reduce(float v) {
  // fmod keeps the sign of its argument, hence the correction that follows: 1.25 gives 0.25
  // directly, while -0.25 stays -0.25 and becomes 0.75.
  v = std::fmod(v, 1.f);
  if (v < 0.f) v += 1.f;
  return v;
}

// Uniform in [0, 1], both ends included.
float Rand01() { return static_cast<float>(VeskRand()) / static_cast<float>(VeskRandMax); }
}  // namespace

// ===========================================================================
// ZAtom
ZAtom::ZAtom(ZScatterer& owner, const ScatteringPower* power, int bondAtom, float bondLength,
             int angleAtom, float angle, int dihedAtom, float dihedral, float occupancy,
             const std::string& name)
    : mpScattPow(power),
      mAtomBond(bondAtom),
      mAtomAngle(angleAtom),
      mAtomDihed(dihedAtom),
      mBondLength(bondLength),
      mAngle(angle),
      mDihed(dihedral),
      mOccupancy(occupancy),
      mName(name),
      mpScatt(&owner),
      mpWXZAtom(nullptr) {
  DebugMessage(5, "ZAtom::ZAtom():" << name);
}

ZAtom::~ZAtom() { DebugMessage(5, "ZAtom::~ZAtom():" << mName); }

const std::string& ZAtom::GetClassName() const {
  static const std::string name = "ZAtom";
  return name;
}

// Replaces the power of this row, null making it a dummy that helps to place other rows but does
// not scatter. Swapping one non-null power for another needs no rebuild, because
// UpdateScattCompList() copies the pointers again after the click below.
void ZAtom::SetScatteringPower(const ScatteringPower* power) {
  DebugMessage(5, "ZAtom::SetScatteringPower():" << mName);
  const bool wasDummy = mpScattPow == nullptr;
  mpScattPow = power;
  // The component list is sized by the number of non-dummy rows; a row that
  // changes between dummy and atom must change it too, or the list would
  // miss an atom or hold a component without a power.
  if (wasDummy != (power == nullptr) && mpScatt->mZAtomRegistry.Find(*this) >= 0)
    mpScatt->RebuildComponentIndex();
  mpScatt->GetClockScatterer().Click();
}

WXZAtom* ZAtom::WXCreate(wxWindow* parent) {
  DebugMessage(5, "ZAtom::WXCreate():" << mName);
  mpWXZAtom = PanelHooks<ZAtom, WXZAtom>::Create(parent, *this);
  return mpWXZAtom;
}

// ===========================================================================
// ZScatterer
void ZScatterer::SetGlobalScatteringPowerFactory(GlobalScatteringPowerFactory factory) {
  gGlobalScattPowFactory.store(factory);
}

ZScatterer::GlobalScatteringPowerFactory ZScatterer::GetGlobalScatteringPowerFactory() {
  return gGlobalScattPowFactory.load();
}

// Starts without rows, so InitRefParList() creates just the position, occupancy and orientation
// parameters here; AddAtom() appends those of a row when it is added.
ZScatterer::ZScatterer(const std::string& name, Crystal& crystal, float x, float y, float z,
                       float phi, float chi, float psi)
    : RefinableObj(),
      Scatterer(),
      mScattCompList(),
      mNbAtom(0),
      mNbDummyAtom(0),
      mComponentIndex(0),
      mPhi(phi),
      mChi(chi),
      mPsi(psi),
      mZAtomRegistry("List of ZAtoms"),
      mCenterAtomIndex(0),
      mPhiChiPsiMatrix(3, 3),
      mUseGlobalScattPow(false),
      mpGlobalScattPow(nullptr),
      mIsDegenerate(false),
      mpZMoveMinimizer(nullptr) {
  DebugEnter(5, "ZScatterer::ZScatterer():" << name);
  mPhiChiPsiMatrix = 0.f;
  SetName(name);
  mXYZ(0) = x;
  mXYZ(1) = y;
  mXYZ(2) = z;
  SetCrystal(crystal);
  InitRefParList();
  DebugExit(5, "ZScatterer::ZScatterer():" << name);
}

// Copies by rebuilding: parameters point to the values they control, so the copy needs its own
// list over its own members and its own ZAtom objects. The order matters: rows first, then global
// mode, then the parameter attributes.
ZScatterer::ZScatterer(const ZScatterer& old)
    : RefinableObj(),
      Scatterer(old),
      mScattCompList(),
      mNbAtom(0),
      mNbDummyAtom(0),
      mComponentIndex(0),
      mPhi(old.mPhi),
      mChi(old.mChi),
      mPsi(old.mPsi),
      mZAtomRegistry(),
      mCenterAtomIndex(old.mCenterAtomIndex),
      mPhiChiPsiMatrix(old.mPhiChiPsiMatrix),
      mUseGlobalScattPow(false),
      mpGlobalScattPow(nullptr),
      mIsDegenerate(false),
      mpZMoveMinimizer(nullptr) {
  DebugEnter(5, "ZScatterer::ZScatterer(&old):" << old.GetName());
  SetName(old.GetName());
  mXYZ = old.mXYZ;
  mPhi = old.mPhi;
  mChi = old.mChi;
  mPsi = old.mPsi;
  mpCrystal = old.mpCrystal;
  InitRefParList();
  // Global mode is still off in the copy at this point, whatever the source uses, because
  // AddAtom() throws when it is on.
  for (int i = 0; i < old.mNbAtom; ++i) {
    const ZAtom& a = old.mZAtomRegistry.GetObj(i);
    AddAtom(a.GetName(), a.GetScatteringPower(), a.GetZBondAtom(), a.GetZBondLength(),
            a.GetZAngleAtom(), a.GetZAngle(), a.GetZDihedralAngleAtom(), a.GetZDihedralAngle(),
            a.GetOccupancy());
  }
  // Must come before the attributes are copied: switching the mode on calls InitRefParList(),
  // which would discard them. The copy gets its own averaged power from the factory instead of
  // sharing the pointer, which both destructors would delete.
  SetUseGlobalScatteringPower(old.mUseGlobalScattPow);
  // Attributes (limits, fixed flags, steps) of every parameter that controls
  // the same value in the source.
  auto copy = [&](const float* oldValue, const float* newValue) {
    // Parameters are looked up by the address of their value, not by name. One that is absent from
    // either list is skipped, such as the occupancy of a dummy row after InitRefParList().
    const long iOld = old.FindPar(oldValue);
    const long iNew = FindPar(newValue);
    if (iOld >= 0 && iNew >= 0) GetParByIndex(iNew).CopyAttributes(old.GetParByIndex(iOld));
  };
  for (int i = 0; i < 3; ++i) copy(old.mXYZ.data() + i, mXYZ.data() + i);
  copy(&old.mOccupancy, &mOccupancy);
  copy(&old.mPhi, &mPhi);
  copy(&old.mChi, &mChi);
  copy(&old.mPsi, &mPsi);
  for (int i = 0; i < mNbAtom; ++i) {
    const ZAtom& a = old.mZAtomRegistry.GetObj(i);
    ZAtom& b = mZAtomRegistry.GetObj(i);
    copy(&a.GetZBondLength(), &b.GetZBondLength());
    copy(&a.GetZAngle(), &b.GetZAngle());
    copy(&a.GetZDihedralAngle(), &b.GetZDihedralAngle());
    copy(&a.GetOccupancy(), &b.GetOccupancy());
  }
  DebugExit(5, "ZScatterer::ZScatterer(&old):" << old.GetName());
}

// Owns the minimiser, the averaged power and the ZAtom objects that AddAtom() allocated. The
// minimiser goes first, since its parameters point to values inside the rows.
ZScatterer::~ZScatterer() {
  DebugMessage(5, "ZScatterer::~ZScatterer():" << mName);
  delete mpZMoveMinimizer;
  delete mpGlobalScattPow;
  mZAtomRegistry.DeleteAll();
}

ZScatterer* ZScatterer::CreateCopy() const {
  DebugMessage(5, "ZScatterer::CreateCopy():" << mName);
  return new ZScatterer(*this);
}

const std::string& ZScatterer::GetClassName() const {
  static const std::string name = "ZScatterer";
  return name;
}

// Dummy rows are not counted. In global mode the whole scatterer is a single component, whatever
// the number of rows.
int ZScatterer::GetNbComponent() const {
  return mUseGlobalScattPow ? 1 : mNbAtom - mNbDummyAtom;
}

const ScatteringComponentList& ZScatterer::GetScatteringComponentList() const {
  UpdateScattCompList();
  return mScattCompList;
}

// Translates a component number into a row number. With rows atom, dummy, atom, mComponentIndex
// holds 0 and 2, so component 1 is named after row 2. The index keeps describing the individual
// atoms in global mode too.
std::string ZScatterer::GetComponentName(int i) const {
  if (i < 0 || i >= static_cast<int>(mComponentIndex.size())) detail::VectorIndexError(i, false);
  return mZAtomRegistry.GetObj(mComponentIndex[static_cast<std::size_t>(i)]).GetName();
}

void ZScatterer::Print() const { DebugMessage(5, "ZScatterer::Print()"); }

std::ostream& ZScatterer::POVRayDescription(std::ostream& os, bool) const {
  UpdateScattCompList();
  os << "// Description of ZScatterer :" << mName << std::endl;
  return os;
}

WXRefinableObj* ZScatterer::WXCreate(wxWindow* parent) {
  DebugMessage(5, "ZScatterer::WXCreate():" << mName);
  return RefinableObj::WXCreate(parent);
}

// The angle is in radians, as UpdateCoordinates() passes it straight to cos and sin. Nothing is
// recomputed here: the click makes the cached coordinates stale, and the next getter that needs
// them rebuilds them. SetChi() and SetPsi() work the same way.
void ZScatterer::SetPhi(float phi) {
  RequireFinite(phi, "ZScatterer::SetPhi(): ", mName, "phi");
  mClockScatterer.Click();
  mPhi = phi;
}

void ZScatterer::SetChi(float chi) {
  RequireFinite(chi, "ZScatterer::SetChi(): ", mName, "chi");
  mClockScatterer.Click();
  mChi = chi;
}

void ZScatterer::SetPsi(float psi) {
  RequireFinite(psi, "ZScatterer::SetPsi(): ", mName, "psi");
  mClockScatterer.Click();
  mPsi = psi;
}

// Chooses the row that UpdateCoordinates() puts exactly at mXYZ; the others are shifted along with
// it. The row must already exist, so no pivot can be set while there are no rows.
void ZScatterer::SetPivotAtom(int index) {
  if (index < 0 || index >= mNbAtom) {
    ThrowVarnexException("ZScatterer::SetPivotAtom(): row ", index, " does not exist in ", mName,
                         " (", mNbAtom, " rows)");
  }
  mCenterAtomIndex = index;
  mClockScatterer.Click();
}

// ---------------------------------------------------------------------------
// Parameters
void ZScatterer::AddRowPars(int n, ZAtom& atom, float lengthMin, float lengthMax,
                            bool withOccupancy) {
  // The conditions n >= 1, n >= 2 and n >= 3 below match what UpdateCoordinates() reads: row 0
  // sits at the origin and uses no value, row 1 uses its length, row 2 its length and angle, and
  // later rows all three.
  const int b = atom.GetZBondAtom(), a = atom.GetZAngleAtom(), d = atom.GetZDihedralAngleAtom();
  {
    RefinablePar par(Joined("Length", n, b), &atom.GetZBondLength(), lengthMin, lengthMax,
                     gRefParTypeBondLengths, REFPAR_DERIV_STEP_ABSOLUTE, true, false, n >= 1,
                     false, 1.f, 1.f);
    // Ties the parameter to the scatterer clock, which UpdateCoordinates() compares with its own.
    // Without it a change made through the parameter would leave the old coordinates in use.
    par.AssignClock(mClockScatterer);
    AddPar(par);
  }
  {
    RefinablePar par(Joined("Angle", n, b, a), &atom.GetZAngle(), 0.f, kTwoPi,
                     gRefParTypeBondAngles, REFPAR_DERIV_STEP_ABSOLUTE, false, false, n >= 2,
                     true, kRadToDeg, kTwoPi);
    par.AssignClock(mClockScatterer);
    AddPar(par);
  }
  {
    RefinablePar par(Joined("Dihed", n, b, a, d), &atom.GetZDihedralAngle(), 0.f, kTwoPi,
                     gRefParTypeDihedralAngles, REFPAR_DERIV_STEP_ABSOLUTE, false, false, n >= 3,
                     true, kRadToDeg, kTwoPi);
    par.AssignClock(mClockScatterer);
    AddPar(par);
  }
  if (withOccupancy) {
    RefinablePar par(Joined("Occupancy", n), &atom.GetOccupancy(), 0.f, 1.f,
                     gRefParTypeOccupancy, REFPAR_DERIV_STEP_ABSOLUTE, true, true, true, false,
                     1.f, 1.f);
    par.AssignClock(mClockScatterer);
    AddPar(par);
  }
}

// Rebuilds the parameter list from the current members and rows. Limits, fixed flags and steps set
// on the earlier parameters are lost, so a caller that wants to keep them must copy them back
// afterwards, as the copy constructor does.
void ZScatterer::InitRefParList() {
  DebugEnter(5, "ZScatterer::InitRefParList():" << mName);
  ResetParList();
  AddTranslationPars();
  {
    RefinablePar par("Occupancy", &mOccupancy, 0.f, 1.f, gRefParTypeOccupancy,
                     REFPAR_DERIV_STEP_ABSOLUTE, true, true, true, false, 1.f, 1.f);
    par.AssignClock(mClockScatterer);
    AddPar(par);
  }
  float* angle[3] = {&mPhi, &mChi, &mPsi};
  const char* angleName[3] = {"Phi", "Chi", "Psi"};
  for (int i = 0; i < 3; ++i) {
    RefinablePar par(angleName[i], angle[i], 0.f, kTwoPi, gRefParTypeOrientation,
                     REFPAR_DERIV_STEP_ABSOLUTE, false, false, true, true, kRadToDeg, kTwoPi);
    par.AssignClock(mClockScatterer);
    AddPar(par);
  }
  for (int i = 0; i < mNbAtom; ++i) {
    ZAtom& atom = mZAtomRegistry.GetObj(i);
    // The limits are 10% either side of the present length, so a bond of 1.5 may vary from 1.35 to
    // 1.65. AddAtom() uses the fixed limits 1 and 5 instead, until this list is rebuilt.
    const float length = atom.GetZBondLength();
    AddRowPars(i, atom, 0.9f * length, 1.1f * length, atom.GetScatteringPower() != nullptr);
  }
  DebugExit(5, "ZScatterer::InitRefParList():" << mName);
}

// ---------------------------------------------------------------------------
// Rows
std::string ZScatterer::ReferenceError(int n, int bondAtom, int angleAtom, int dihedAtom) {
  std::ostringstream why;
  // Row 0 passes with any references, since it is placed at the origin without them. Row 1 is
  // checked for its bond row alone, and row 2 for its bond and angle rows.
  if (n == 1) {
    if (bondAtom != 0) why << "row 1 must be bonded to row 0";
  } else if (n == 2) {
    if (bondAtom < 0 || bondAtom > 1 || angleAtom < 0 || angleAtom > 1 || bondAtom == angleAtom)
      why << "row 2 needs bond and angle rows 0 and 1 (distinct)";
  } else if (n >= 3) {
    // From row 3 on, references must be earlier and distinct. Row 3 with references 3, 1, 0 is
    // refused because row 3 has no position yet; 2, 1, 1 is refused because the dihedral needs a
    // third point.
    const int ref[3] = {bondAtom, angleAtom, dihedAtom};
    for (int r : ref)
      if (r < 0 || r >= n) why << "row " << n << " may only refer to rows 0 to " << n - 1 << "; ";
    if (bondAtom == angleAtom || bondAtom == dihedAtom || angleAtom == dihedAtom)
      why << "its bond, angle and dihedral rows must be three different rows";
  }
  return why.str();
}

void ZScatterer::CheckRowValues(const std::string& row, float bondLength, float angle,
                                float dihedral, float occupancy) const {
  // A NaN length gives NaN coordinates that no degeneracy test catches.
  const std::string where = mName + ": row " + row;
  RequireFinite(bondLength, "ZScatterer::AddAtom(): ", where, "the bond length");
  RequireFinite(angle, "ZScatterer::AddAtom(): ", where, "the bond angle");
  RequireFinite(dihedral, "ZScatterer::AddAtom(): ", where, "the dihedral angle");
  RequireFinite(occupancy, "ZScatterer::AddAtom(): ", where, "the occupancy");
}

void ZScatterer::CheckReferences(int n, int bondAtom, int angleAtom, int dihedAtom) const {
  const std::string why = ReferenceError(n, bondAtom, angleAtom, dihedAtom);
  if (why.empty()) return;
  ThrowVarnexException("ZScatterer::AddAtom(): ", mName, ": invalid references of row ", n,
                       " (bond ", bondAtom, ", angle ", angleAtom, ", dihedral ", dihedAtom,
                       "): ", why);
}

// Appends a row, whose number is the current row count. A null power adds a dummy, which gets
// coordinates but no component.
void ZScatterer::AddAtom(const std::string& name, const ScatteringPower* power, int bondAtom,
                         float bondLength, int angleAtom, float angle, int dihedAtom,
                         float dihedral, float occupancy) {
  DebugEnter(5, "ZScatterer::AddAtom():" << name);
  // Kept because the counters change below, while the component slot and the index entry need the
  // number of the new row.
  const int n = mNbAtom;
  if (mUseGlobalScattPow)
    throw VarnexException(
        "ZScatterer::AddAtom(() Cannot add an atom ! You are using the Global ScatteringPower "
        "approximation !!");
  // Refused before anything changes: a row that refers to itself or to a
  // later row has no defined position.
  CheckReferences(n, bondAtom, angleAtom, dihedAtom);
  CheckRowValues(name, bondLength, angle, dihedral, occupancy);
  // The scatterer owns the new row; its destructor deletes it through the registry.
  ZAtom* atom = new ZAtom(*this, power, bondAtom, bondLength, angleAtom, angle, dihedAtom,
                          dihedral, occupancy, name);
  AddRowPars(n, *atom, 1.f, 5.f, true);
  mZAtomRegistry.Register(*atom);
  if (power != nullptr) {
    ++mScattCompList;
    // The new component comes after those of the earlier non-dummy rows: row 3 with one dummy
    // before it takes slot 2. Appending the row number to mComponentIndex keeps both lists in the
    // same order.
    mScattCompList(n - mNbDummyAtom).mpScattPow = power;
    mComponentIndex.push_back(n);
  } else {
    ++mNbDummyAtom;
  }
  std::cout << "Added atom:" << n << " : " << bondAtom << " : " << angleAtom << " : " << dihedAtom
            << " : " << bondLength << " : " << angle << " : " << dihedral << std::endl;
  ++mNbAtom;
  mClockScatterer.Click();
  DebugExit(5, "ZScatterer::AddAtom():" << name);
}

// Recounts the dummies and rebuilds both the index and the component list in row order, after a
// row has changed between dummy and atom.
void ZScatterer::RebuildComponentIndex() {
  mNbDummyAtom = 0;
  for (int i = 0; i < mNbAtom; ++i)
    if (mZAtomRegistry.GetObj(i).GetScatteringPower() == nullptr) ++mNbDummyAtom;
  const int nb = mNbAtom - mNbDummyAtom;
  mComponentIndex.clear();
  for (int i = 0; i < mNbAtom; ++i)
    if (mZAtomRegistry.GetObj(i).GetScatteringPower() != nullptr) mComponentIndex.push_back(i);
  // In global mode the list must keep its single averaged component. The dummy count and the index
  // are already up to date, so switching the mode off later makes a list of the right size.
  if (mUseGlobalScattPow) return;
  mScattCompList.Reset();
  for (int c = 0; c < nb; ++c) {
    ++mScattCompList;
    const int row = mComponentIndex[static_cast<std::size_t>(c)];
    mScattCompList(c).mpScattPow = mZAtomRegistry.GetObj(row).GetScatteringPower();
  }
}

// ---------------------------------------------------------------------------
// Global mode
void ZScatterer::SetUseGlobalScatteringPower(bool on) {
  DebugEnter(5, "ZScatterer::SetUseGlobalScatteringPower():" << mName << " " << on);
  if (on == mUseGlobalScattPow) {
    DebugExit(5, "ZScatterer::SetUseGlobalScatteringPower(): unchanged");
    return;
  }
  if (on) {
    // Read once into a local variable, so that the pointer tested for null is the one that is
    // called, even if another thread replaces it in between.
    GlobalScatteringPowerFactory factory = gGlobalScattPowFactory.load();
    if (factory == nullptr)
      ThrowVarnexException(
          "ZScatterer::SetUseGlobalScatteringPower(): the orientation-averaged scattering power "
          "is not available in this program; ",
          mName, " keeps its individual atoms");
    // Called before the flag is set, so the factory still sees the scatterer with its individual
    // atoms. The result belongs to this object and is deleted when the mode is switched off or the
    // scatterer is destroyed.
    mpGlobalScattPow = factory(*this);
    mUseGlobalScattPow = true;
    mScattCompList.Reset();
    ++mScattCompList;
  } else {
    delete mpGlobalScattPow;
    mpGlobalScattPow = nullptr;
    mUseGlobalScattPow = false;
    mScattCompList.Reset();
    // This only sizes the list, one component per non-dummy row. UpdateScattCompList() fills in
    // powers and positions at the next use, which the click below brings about.
    for (int i = 0; i < mNbAtom - mNbDummyAtom; ++i) ++mScattCompList;
  }
  InitRefParList();
  mClockScatterer.Click();
  DebugExit(5, "ZScatterer::SetUseGlobalScatteringPower():" << mName);
}

// ---------------------------------------------------------------------------
// Coordinates
void ZScatterer::Degenerate(int row, int bondAtom, int angleAtom) const {
  const std::string text = "ZScatterer::UpdateCoordinates(): two atoms (" +
                           mZAtomRegistry.GetObj(bondAtom).GetName() + " and " +
                           mZAtomRegistry.GetObj(angleAtom).GetName() +
                           ") have the same coordinates (d<1e-5): ";
  if (!IsInOptimization()) throw VarnexException(text + "aborting.");
  // In a run the configuration is rejected through the cost instead of
  // ending the run; reported once each time the Z-matrix becomes degenerate.
  if (!mIsDegenerate)
    std::cout << text << "the position of row " << mZAtomRegistry.GetObj(row).GetName()
              << " is undefined in " << mName << ", this configuration is rejected."
              << std::endl;
  mIsDegenerate = true;
}

// Places rows in three stages: rows 0 to 2 in a fixed frame turned by Phi, Chi and Psi, later rows
// from the ones already placed, then a shift that brings the pivot to mXYZ. If a row is refused
// with an exception, mClockCoord is not clicked, so the next call tries again.
void ZScatterer::UpdateCoordinates() const {
  // The lattice counts as well because mXYZ is fractional: a change of cell moves the orthonormal
  // position even when no scatterer parameter has changed.
  const RefinableObjClock& lattice = GetCrystal().GetClockLatticePar();
  if (mClockCoord > mClockScatterer && mClockCoord > lattice) return;
  if (mNbAtom == 0) return;
  DebugEnter(4, "ZScatterer::UpdateCoordinates():" << mName);
  const bool wasDegenerate = mIsDegenerate;
  bool degenerate = false;
  // By value: this runs after every move, and needs no heap.
  const float cp = std::cos(mPhi), sp = std::sin(mPhi);
  const float cc = std::cos(mChi), sc = std::sin(mChi);
  const float cs = std::cos(mPsi), ss = std::sin(mPsi);
  const Mat3<float> phi = {{{cp, -sp, 0.f}, {sp, cp, 0.f}, {0.f, 0.f, 1.f}}};
  const Mat3<float> chi = {{{cc, 0.f, -sc}, {0.f, 1.f, 0.f}, {sc, 0.f, cc}}};
  const Mat3<float> psi = {{{1.f, 0.f, 0.f}, {0.f, cs, -ss}, {0.f, ss, cs}}};
  // Psi acts first and turns about x, the axis on which row 1 is placed. It therefore leaves rows
  // 0 and 1 where they are and swings the rest about their bond, which is why
  // GlobalOptRandomMove() treats Psi like a dihedral.
  const Mat3<float> m = chi * phi * psi;
  m.WriteTo(mPhiChiPsiMatrix);
  mXCoord.resize(mNbAtom);
  mYCoord.resize(mNbAtom);
  mZCoord.resize(mNbAtom);
  float* X = mXCoord.data();
  float* Y = mYCoord.data();
  float* Z = mZCoord.data();
  X[0] = Y[0] = Z[0] = 0.f;
  if (mNbAtom >= 2) {
    X[1] = mZAtomRegistry.GetObj(1).GetZBondLength();
    Y[1] = Z[1] = 0.f;
  }
  if (mNbAtom >= 3) {
    const ZAtom& a = mZAtomRegistry.GetObj(2);
    const float l = a.GetZBondLength(), t = a.GetZAngle();
    // The angle is measured at the bond row. With row 1 at x = 1.5, a length of 1 and an angle of
    // 120 degrees, row 2 gets x = -0.5 when bonded to row 0 and x = 1.5 + 0.5 = 2 when bonded to
    // row 1; y is 0.866 in both cases.
    X[2] = a.GetZBondAtom() == 0 ? l * std::cos(t) : X[1] - l * std::cos(t);
    Y[2] = l * std::sin(t);
    Z[2] = 0.f;
  }
  // Rows 1 and 2 alone are rotated. Row 0 is at the origin, and later rows are built on these, so
  // they take over the orientation; rotating them as well would apply it twice.
  for (int k = 1; k < 3 && k < mNbAtom; ++k) m.Apply(X[k], Y[k], Z[k]);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN compares unequal to everything, so a new entry fails the test in the loop and is computed
  // at its first use. Existing entries are kept by resize.
  mvRowTrig.resize(static_cast<size_t>(mNbAtom), RowTrig{nan, nan, nan, 0.f, 0.f, 0.f, 0.f});
  for (int j = 3; j < mNbAtom; ++j) {
    const ZAtom& atom = mZAtomRegistry.GetObj(j);
    const int b = atom.GetZBondAtom(), a = atom.GetZAngleAtom(), d = atom.GetZDihedralAngleAtom();
    // AddAtom checks the references; a row edited afterwards to point at
    // itself or a later row must not read outside the rows placed so far.
    if (b < 0 || b >= j || a < 0 || a >= j || d < 0 || d >= j) {
      ThrowVarnexException("ZScatterer::UpdateCoordinates(): row ", j, " of ", mName,
                           " refers to a row that is not an earlier row (", b, ", ", a, ", ", d,
                           ")");
    }
    const float l = atom.GetZBondLength(), theta = atom.GetZAngle(),
                tau = atom.GetZDihedralAngle();
    RowTrig& trig = mvRowTrig[j];
    // Entries are checked against the values themselves, so a move that turns one dihedral
    // recomputes the sines and cosines of that row alone. The last three fields are the offset
    // from the bond row: along the direction to the angle row, then two components across it that
    // depend on the dihedral.
    if (!(trig.length == l && trig.angle == theta && trig.dihedral == tau)) {
      const float ct = std::cos(theta);
      trig = {l, theta, tau, ct, l * ct, l * std::sin(theta) * std::cos(tau),
              -l * std::sin(theta) * std::sin(tau)};
    }
    // u points from the bond row to the angle row, and r is its length. The new atom is placed
    // relative to the bond row, in axes built on u.
    float ux = X[a] - X[b], uy = Y[a] - Y[b], uz = Z[a] - Z[b];
    float r = std::sqrt(ux * ux + uy * uy + uz * uz);
    if (r < 1e-5f) {
      Degenerate(j, b, a);
      degenerate = true;
      // Any direction will do: the configuration is rejected anyway, and
      // the later rows keep finite coordinates.
      ux = 1.f;
      uy = uz = 0.f;
      r = 1.f;
    }
    const float ct = trig.cosAngle;
    // At an angle near 0 or 180 degrees the atom lies on the line through the bond and angle rows,
    // and the dihedral has no effect. With l = 1.5 and 180 degrees it lands 1.5 from the bond row,
    // on the side away from the angle row.
    if (std::fabs(ct) >= 0.999999f) {
      X[j] = X[b] + l * ct / r * ux;
      Y[j] = Y[b] + l * ct / r * uy;
      Z[j] = Z[b] + l * ct / r * uz;
      continue;
    }
    // v points from the bond row to the dihedral row. Only its part across u matters, as the zero
    // direction of the dihedral.
    float vx = X[d] - X[b], vy = Y[d] - Y[b], vz = Z[d] - Z[b];
    const float c1 = trig.c1, c2 = trig.c2, c3 = trig.c3;
    float rho = std::sqrt(ux * ux + uy * uy);
    bool swapped = false;
    // When u is nearly parallel to z, its horizontal length rho is too small to divide by. The
    // axes are exchanged, (x, y, z) becoming (z, y, -x), for both u and v: u = (0, 0, 1.5) turns
    // into (1.5, 0, 0) and rho becomes 1.5. The exchange is undone when the position is stored.
    if (rho < 0.1f) {
      float t = ux;
      ux = uz;
      uz = -t;
      t = vx;
      vx = vz;
      vz = -t;
      rho = std::sqrt(ux * ux + uy * uy);
      swapped = true;
    }
    // ca and sa give the heading of u in the xy plane, cb and sb its tilt from z. Rounding can
    // bring cb * cb slightly above 1, so the root below is taken of a value clamped at 0.
    const float ca = ux / rho, sa = uy / rho, cb = uz / r;
    // Not fmax: a call per row, and the same value for every input here.
    const float sb = std::sqrt(std::max(0.f, 1.f - cb * cb));
    // Splits v: p lies along the horizontal heading of u, q is horizontal and across it, and s is
    // the remaining part across u. Then t is the distance of the dihedral row from the line of u.
    const float p = ca * vx + sa * vy;
    const float q = ca * vy - sa * vx;
    const float s = sb * vz - cb * p;
    const float t = std::sqrt(q * q + s * s);
    float e1, e2;
    // Turns the two cross components so that a dihedral of 0 points towards the dihedral row. Take
    // u = (1, 0, 0), v = (1, 1, 0), l = 1 and an angle of 90 degrees: q = 1 and s = 0, so dihedral
    // 0 gives the offset (0, 1, 0), on the side of the dihedral row, and 180 degrees gives (0, -1,
    // 0).
    if (t > 1e-5f) {
      const float cg = q / t, sg = s / t;
      e1 = cg * c2 - sg * c3;
      e2 = cg * c3 + sg * c2;
    } else {
      // The dihedral row lies on the line of u and defines no zero direction. The components are
      // used unturned, which keeps the length and the angle right and avoids dividing by a
      // vanishing t.
      e1 = c2;
      e2 = c3;
    }
    // Goes back from the axes built on u to x, y and z: first the tilt is undone, giving the
    // horizontal part f1 and the vertical part f3, then the heading.
    const float f1 = sb * c1 - cb * e2;
    const float f3 = sb * e2 + cb * c1;
    const float gx = ca * f1 - sa * e1;
    const float gy = ca * e1 + sa * f1;
    if (swapped) {
      // Undoes the exchange of axes: the exchanged x was the real z, and the exchanged z was the
      // real -x, hence the minus sign.
      X[j] = X[b] - f3;
      Y[j] = Y[b] + gy;
      Z[j] = Z[b] + gx;
    } else {
      X[j] = X[b] + gx;
      Y[j] = Y[b] + gy;
      Z[j] = Z[b] + f3;
    }
  }
  if (wasDegenerate && !degenerate) DebugMessage(4, "ZScatterer::UpdateCoordinates(): regular");
  // Set only after the loop, so that Degenerate() could still see the state of the previous pass
  // and print its message once while the configuration stays degenerate.
  mIsDegenerate = degenerate;
  float x0 = mXYZ(0), y0 = mXYZ(1), z0 = mXYZ(2);
  GetCrystal().FractionalToOrthonormalCoords(x0, y0, z0);
  // Falls back to row 0 if the stored pivot is not a row. With the pivot at (1.5, 0, 0) and mXYZ
  // at (5, 5, 5) in orthonormal axes, the shift applied to the rows is (3.5, 5, 5).
  const int pivot = mCenterAtomIndex >= 0 && mCenterAtomIndex < mNbAtom ? mCenterAtomIndex : 0;
  x0 -= X[pivot];
  y0 -= Y[pivot];
  z0 -= Z[pivot];
  for (int k = 0; k < mNbAtom; ++k) {
    X[k] += x0;
    Y[k] += y0;
    Z[k] += z0;
  }
  // Marks the coordinates as newer than the scatterer and the lattice, so further calls return at
  // once until one of those clocks is clicked.
  mClockCoord.Click();
  DebugExit(4, "ZScatterer::UpdateCoordinates():" << mName);
}

// Brings the component list up to date with fractional positions, occupancies and powers.
// Coordinates are refreshed first because their clock takes part in the test below.
void ZScatterer::UpdateScattCompList() const {
  UpdateCoordinates();
  const RefinableObjClock& lattice = GetCrystal().GetClockLatticePar();
  if (mClockScattCompList > mClockCoord && mClockScattCompList > lattice &&
      mClockScattCompList > mClockScatterer)
    return;
  DebugEnter(4, "ZScatterer::UpdateScattCompList():" << mName);
  if (mUseGlobalScattPow) {
    // The averaged component sits at mXYZ itself, which is already fractional, so neither the rows
    // nor the pivot affect its position.
    ScatteringComponent& c = mScattCompList(0);
    c.mX = mXYZ(0);
    c.mY = mXYZ(1);
    c.mZ = mXYZ(2);
    c.mOccupancy = mOccupancy;
    c.mpScattPow = mpGlobalScattPow;
  } else {
    for (int j = 0, i = 0; j < mNbAtom; ++j) {
      const ZAtom& atom = mZAtomRegistry.GetObj(j);
      if (atom.GetScatteringPower() == nullptr) continue;
      // i counts non-dummy rows and j all rows, so the list must hold exactly one component per
      // non-dummy row; AddAtom(), RebuildComponentIndex() and SetUseGlobalScatteringPower() keep
      // it that size.
      ScatteringComponent& c = mScattCompList(i++);
      float x = mXCoord(j), y = mYCoord(j), z = mZCoord(j);
      GetCrystal().OrthonormalToFractionalCoords(x, y, z);
      c.mX = x;
      c.mY = y;
      c.mZ = z;
      c.mpScattPow = atom.GetScatteringPower();
      // The two occupancies multiply: an atom at 0.5 in a scatterer at 0.8 counts as 0.4.
      c.mOccupancy = atom.GetOccupancy() * mOccupancy;
    }
  }
  mClockScattCompList.Click();
  DebugExit(4, "ZScatterer::UpdateScattCompList():" << mName);
}

// Returns an orthonormal coordinate, not a fractional one, recomputed first if it is stale. The
// index is a row number, dummies included, not a component number.
float ZScatterer::GetZAtomX(int i) const {
  UpdateCoordinates();
  return mXCoord(i);
}
float ZScatterer::GetZAtomY(int i) const {
  UpdateCoordinates();
  return mYCoord(i);
}
float ZScatterer::GetZAtomZ(int i) const {
  UpdateCoordinates();
  return mZCoord(i);
}
// Gives a reference to the cache, which later updates overwrite. A caller that compares positions
// before and after a move must keep its own values.
const VeskVector<float>& ZScatterer::GetAllZAtomX() const {
  UpdateCoordinates();
  return mXCoord;
}
const VeskVector<float>& ZScatterer::GetAllZAtomY() const {
  UpdateCoordinates();
  return mYCoord;
}
const VeskVector<float>& ZScatterer::GetAllZAtomZ() const {
  UpdateCoordinates();
  return mZCoord;
}

// Adds kDegenerateCost for a degenerate configuration, so the run turns it down. The coordinates
// are updated first, as mIsDegenerate describes the last computed set. Outside a run this step is
// skipped, where UpdateCoordinates() would throw instead.
float ZScatterer::GetLogLikelihood() const {
  float llk = RefinableObj::GetLogLikelihood();
  if (IsInOptimization() && mNbAtom > 0) {
    UpdateCoordinates();
    if (mIsDegenerate) llk += kDegenerateCost;
  }
  return llk;
}

// ---------------------------------------------------------------------------
// Optimisation
void ZScatterer::GetGeneGroup(const RefinableObj& obj, VeskVector<unsigned int>& groupIndex,
                              unsigned int& firstGroup) const {
  DebugMessage(4, "ZScatterer::GetGeneGroup():" << mName);
  GetRigidBodyGeneGroup(obj, groupIndex, firstGroup);
}

void ZScatterer::LeaveOptimization() {
  DebugMessage(5, "ZScatterer::LeaveOptimization():" << mName);
  // The minimiser holds copies of the parameters made when it was created. Dropping it here lets
  // the next run build one from the limits and steps that then apply.
  delete mpZMoveMinimizer;
  mpZMoveMinimizer = nullptr;
  // Coordinates cached from a degenerate configuration are recomputed at
  // the next use, which reports the error outside the run.
  if (mIsDegenerate) mClockCoord.Reset();
  mIsDegenerate = false;
  RefinableObj::LeaveOptimization();
}

// Makes one random move, at most one until mRandomMoveIsDone is cleared. Most calls use the
// ordinary move of the base class; about 2% of those with at least 10 rows, and a type that covers
// conformation parameters, try a conformation change instead.
void ZScatterer::GlobalOptRandomMove(float mutationAmplitude, const RefParType* type) {
  if (mRandomMoveIsDone) return;
  DebugEnter(4, "ZScatterer::GlobalOptRandomMove():" << mName);
  if (mNbAtom < 10 || Rand01() >= 0.02f ||
      !GetRefParTypeConformation()->IsDescendantFromOrSameAs(type)) {
    RefinableObj::GlobalOptRandomMove(mutationAmplitude, type);
    mRandomMoveIsDone = true;
    DebugExit(4, "ZScatterer::GlobalOptRandomMove(): ordinary move");
    return;
  }
  // Candidates: 2 stands for Psi, then every row with a free dihedral.
  std::vector<int> candidates{2};
  for (int i = 3; i < mNbAtom; ++i)
    if (!GetPar(&mZAtomRegistry.GetObj(i).GetZDihedralAngle())->IsFixed())
      candidates.push_back(i);
  // Psi is always in the list, so fewer than two entries means that no dihedral is free.
  if (candidates.size() < 2) {
    RefinableObj::GlobalOptRandomMove(mutationAmplitude, gRefParTypeVarnex);
    mRandomMoveIsDone = true;
    DebugExit(4, "ZScatterer::GlobalOptRandomMove(): no free dihedral");
    return;
  }
  // Created at the first conformation change and kept for the rest of the run. Its parameters are
  // found by the same value addresses as the scatterer's, so moving them moves the scatterer.
  if (mpZMoveMinimizer == nullptr) {
    mpZMoveMinimizer = new ZMoveMinimizer(*this);
    for (long i = 0; i < GetNbPar(); ++i) mpZMoveMinimizer->AddPar(GetParByIndex(i));
  }
  ZMoveMinimizer& minimizer = *mpZMoveMinimizer;
  // Scales the random number to an index: with 4 candidates and a VeskRand() of 20000, 20000 /
  // 32768 * 4 = 2.44 selects entry 2. The index stays in range as long as VeskRand() returns less
  // than 32768.
  const int B = candidates[static_cast<size_t>(VeskRand() * (1. / 32768.) * candidates.size())];
  RefinablePar& moved = B == 2 ? *GetPar(&mPsi)
                               : *GetPar(&mZAtomRegistry.GetObj(B).GetZDihedralAngle());
  // Must precede the change of angle, because the minimiser's cost is the displacement from the
  // positions stored here.
  minimizer.StoreStartingCoordinates();
  // Mode 0 holds the other rows in place, mode 1 holds the rows around the moved bond, and mode 2
  // turns the angle without any minimisation.
  const int mode = VeskRand() % 3;
  // The minimiser is reused, so parameters freed by an earlier move must be fixed again before
  // this move frees its own choice.
  minimizer.FixAllPars();
  VeskVector<float> weight(mNbAtom);
  weight = 0.f;
  // Unfixes the minimiser's copy of a parameter the scatterer leaves free.
  auto freePar = [&](float* value) {
    const RefinablePar* own = GetPar(value);
    if (own == nullptr || own->IsFixed()) return;
    const long i = minimizer.FindPar(value);
    if (i >= 0) minimizer.GetParByIndex(i).SetIsFixed(false);
  };
  auto freeGlobal = [&]() {
    freePar(&mPhi);
    freePar(&mChi);
    // When Psi is the angle being changed it stays fixed, or the minimiser could simply turn it
    // back.
    if (B != 2) freePar(&mPsi);
    for (int i = 0; i < 3; ++i) freePar(&mXYZ(i));
  };
  auto freeRow = [&](int k) {
    ZAtom& a = mZAtomRegistry.GetObj(k);
    freePar(&a.GetZBondLength());
    freePar(&a.GetZAngle());
    freePar(&a.GetZDihedralAngle());
  };
  float x0 = 0, y0 = 0, z0 = 0;
  // Rows depend on earlier rows only, so turning B can move the pivot only if B is not after it.
  // The shift to mXYZ would then carry row 0 away, so its position is noted here and restored
  // after the move.
  const bool keepRow0 = mode == 2 && B <= mCenterAtomIndex;
  const ZAtom& rowB = mZAtomRegistry.GetObj(B);
  if (mode == 0) {
    // Mode 0: row B may go anywhere and the other rows should stay. The rows that B refers to, and
    // those that refer to B, are freed to take up the change.
    weight = 1.f;
    weight(B) = 0.f;
    for (int k = 0; k < mNbAtom; ++k) {
      const ZAtom& a = mZAtomRegistry.GetObj(k);
      if (k == rowB.GetZBondAtom() || k == rowB.GetZAngleAtom() ||
          k == rowB.GetZDihedralAngleAtom() || B == a.GetZBondAtom() || B == a.GetZAngleAtom() ||
          B == a.GetZDihedralAngleAtom())
        freeRow(k);
    }
    freeGlobal();
  } else if (mode == 1) {
    // Mode 1: holds the bond row of B and whatever hangs from it through bonds, B included. If B
    // is bonded to row 3 and row 7 to B, then rows 3, B and 7 get weight 1.
    weight(rowB.GetZBondAtom()) = 1.f;
    // Row 0 has no bond row: whatever its unused reference holds is not read.
    for (int k = 1; k < mNbAtom; ++k)
      if (weight(mZAtomRegistry.GetObj(k).GetZBondAtom()) > 0.1f) weight(k) = 1.f;
    // Set after the loop on purpose: the angle row itself is held, but rows bonded to it do not
    // inherit its weight.
    weight(rowB.GetZAngleAtom()) = 1.f;
    for (int k = 0; k < mNbAtom; ++k) {
      const ZAtom& a = mZAtomRegistry.GetObj(k);
      // Frees the rows that share the angle row of B but hang from a different bond row.
      if (k != B && a.GetZAngleAtom() == rowB.GetZAngleAtom() &&
          a.GetZBondAtom() != rowB.GetZBondAtom())
        freeRow(k);
    }
    freeGlobal();
    ZAtom& b = mZAtomRegistry.GetObj(B);
    // The length and angle of B may adapt, but its dihedral is left out because it is the value
    // being changed.
    freePar(&b.GetZBondLength());
    freePar(&b.GetZAngle());
  } else if (keepRow0) {
    x0 = GetZAtomX(0);
    y0 = GetZAtomY(0);
    z0 = GetZAtomZ(0);
  }
  minimizer.SetAtomWeights(weight);
  float delta;
  // Four times in five the change is uniform within 16 steps times the amplitude either way: a
  // step of 0.02 and an amplitude of 0.5 give -0.16 to 0.16 radians. Otherwise it is a large turn
  // of 90, 120 or 180 degrees, which can cross to another conformation in one go.
  if (VeskRand() % 5 != 0) {
    delta = (Rand01() - 0.5f) * (2.f * moved.GetGlobalOptStep()) * mutationAmplitude * 16.f;
  } else {
    static const float turns[5] = {static_cast<float>(-2 * kPi / 3), static_cast<float>(-kPi / 2),
                                   static_cast<float>(kPi / 2), static_cast<float>(2 * kPi / 3),
                                   static_cast<float>(kPi)};
    delta = turns[VeskRand() % 5];
  }
  moved.Mutate(delta);
  if (mode != 2) {
    // The cost is the weighted mean square displacement that the change has caused. Up to 0.05 it
    // is accepted as it is; beyond that the number of trials grows with it, so a cost of 3 gets
    // 200.
    const float cost = minimizer.GetLogLikelihood();
    if (cost > 0.05f) minimizer.RunMinimization(cost < 1.f ? 100 : cost < 5.f ? 200 : 500);
  } else if (keepRow0) {
    // Old minus new position of row 0. Adding it to the translation moves the whole scatterer
    // back: a row 0 that went from x = 1 to 1.3 gives dx = -0.3. It is converted first because
    // mXYZ is fractional.
    float dx = x0 - GetZAtomX(0), dy = y0 - GetZAtomY(0), dz = z0 - GetZAtomZ(0);
    GetCrystal().OrthonormalToFractionalCoords(dx, dy, dz);
    GetPar(&mXYZ(0))->Mutate(dx);
    GetPar(&mXYZ(1))->Mutate(dy);
    GetPar(&mXYZ(2))->Mutate(dz);
  }
  mRandomMoveIsDone = true;
  DebugExit(4, "ZScatterer::GlobalOptRandomMove(): conformation change of " << B << " mode "
                                                                              << mode);
}

// ---------------------------------------------------------------------------
// Drawing
void ZScatterer::GLInitDisplayList(bool onlyIndependentAtoms, float xMin, float xMax,
                                   float yMin, float yMax, float zMin, float zMax,
                                   bool displayEnantiomer, bool displayNames) const {
  DebugEnter(5, "ZScatterer::GLInitDisplayList():" << mName);
  if (mNbAtom == 0) {
    DebugExit(5, "ZScatterer::GLInitDisplayList(): no rows");
    return;
  }
  // The enantiomer is drawn by mirroring x. The sign has to be applied to bond directions as well
  // as to positions, or the rods would miss their atoms.
  const float en = displayEnantiomer ? -1.f : 1.f;
  UpdateScattCompList();
  if (mUseGlobalScattPow) {
    DebugExit(5, "ZScatterer::GLInitDisplayList(): global mode");
    return;
  }
  const Crystal& crystal = GetCrystal();
  GLUquadricObj* sphere = gluNewQuadric();
  const GLfloat black[] = {0.f, 0.f, 0.f, 0.f};
  const GLfloat grey[] = {0.5f, 0.5f, 0.5f, 1.f};

  // Draws one copy of the scatterer from orthonormal coordinates, one entry per row. Dummy rows
  // are skipped, and with displayNames labels replace both spheres and bonds.
  auto draw = [&](const float* X, const float* Y, const float* Z) {
    for (int k = 0; k < mNbAtom; ++k) {
      const ZAtom& atom = mZAtomRegistry.GetObj(k);
      const ScatteringPower* pow = atom.GetScatteringPower();
      if (pow == nullptr) continue;
      const float* rgb = pow->GetColourRGB();
      glPushMatrix();
      glTranslatef(en * X[k], Y[k], Z[k]);
      if (displayNames) {
        GLDrawLabel(atom.GetName(), rgb);
      } else {
        const GLfloat colour[] = {rgb[0], rgb[1], rgb[2], 1.f};
        glMaterialfv(GL_FRONT, GL_AMBIENT, colour);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, colour);
        glMaterialfv(GL_FRONT, GL_SPECULAR, black);
        glMaterialfv(GL_FRONT, GL_EMISSION, black);
        glMaterialfv(GL_FRONT, GL_SHININESS, black);
        glPolygonMode(GL_FRONT, GL_FILL);
        gluSphere(sphere, pow->GetRadius() / 3.f, 10, 10);
        const int b = atom.GetZBondAtom();
        // Row 0 has no bond to draw, and a bond to a dummy would end where no atom is shown.
        if (k > 0 && mZAtomRegistry.GetObj(b).GetScatteringPower() != nullptr) {
          glMaterialfv(GL_FRONT, GL_AMBIENT, grey);
          glMaterialfv(GL_FRONT, GL_DIFFUSE, grey);
          GLUquadricObj* rod = gluNewQuadric();
          glColor3f(1.f, 1.f, 1.f);
          // The rod is drawn in the frame already moved to atom k, from there to its bond row.
          // gluCylinder draws along +z, and half a turn about the axis midway between z and the
          // bond brings z onto the bond: for a bond (1.5, 0, 0) that axis is (1.5, 0, 1.5).
          const float dx = X[b] - X[k], dy = Y[b] - Y[k], dz = Z[b] - Z[k];
          const float l = std::sqrt(dx * dx + dy * dy + dz * dz);
          // The half-way axis vanishes for a bond pointing along -z; any
          // axis normal to z then turns z onto the bond.
          if (std::fabs(en * dx) + std::fabs(dy) + std::fabs(dz + l) > 1e-6f * (l + 1.f))
            glRotatef(180.f, en * dx, dy, dz + l);
          else
            glRotatef(180.f, 1.f, 0.f, 0.f);
          gluCylinder(rod, 0.1, 0.1, l, 10, 1);
          gluDeleteQuadric(rod);
        }
      }
      glPopMatrix();
    }
  };

  if (onlyIndependentAtoms) {
    draw(mXCoord.data(), mYCoord.data(), mZCoord.data());
  } else {
    // Holds the symmetry images of each row in fractional coordinates. Line p must stand for the
    // same operation in the matrix of every row, since one copy of the scatterer is assembled from
    // line p of them all.
    std::vector<VeskMatrix<float>> sym(mNbAtom);
    for (int k = 0; k < mNbAtom; ++k) {
      float x = mXCoord(k), y = mYCoord(k), z = mZCoord(k);
      crystal.OrthonormalToFractionalCoords(x, y, z);
      sym[k] = crystal.GetSpaceGroup().GetAllSymmetrics(x, y, z, false, false, false);
    }
    const long nbSym = sym[0].rows();
    std::vector<float> fx(mNbAtom), fy(mNbAtom), fz(mNbAtom);
    std::vector<float> ox(mNbAtom), oy(mNbAtom), oz(mNbAtom);
    for (long p = 0; p < nbSym; ++p) {
      // The shift that brings row 0 into the cell is applied to every row, so bonds are not cut at
      // the cell edge. With row 0 at 1.25 and row 1 at 1.4 the shift is -1, giving 0.25 and 0.4;
      // reducing rows separately could send bonded atoms to opposite sides.
      const float sx = Reduce(sym[0](p, 0)) - sym[0](p, 0);
      const float sy = Reduce(sym[0](p, 1)) - sym[0](p, 1);
      const float sz = Reduce(sym[0](p, 2)) - sym[0](p, 2);
      for (int k = 0; k < mNbAtom; ++k) {
        fx[k] = sym[k](p, 0) + sx;
        fy[k] = sym[k](p, 1) + sy;
        fz[k] = sym[k](p, 2) + sz;
      }
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dz = -1; dz <= 1; ++dz) {
            // Row 0 alone decides whether a copy is drawn, so the copy is shown whole even if
            // other rows lie outside the limits. The limits are fractional, and with offsets of -1
            // to 1 copies are looked for about one cell either side of the unit cell.
            const float x = fx[0] + dx, y = fy[0] + dy, z = fz[0] + dz;
            if (!(x > xMin && x < xMax && y > yMin && y < yMax && z > zMin && z < zMax)) continue;
            for (int k = 0; k < mNbAtom; ++k) {
              ox[k] = fx[k] + dx;
              oy[k] = fy[k] + dy;
              oz[k] = fz[k] + dz;
              crystal.FractionalToOrthonormalCoords(ox[k], oy[k], oz[k]);
            }
            draw(ox.data(), oy.data(), oz.data());
          }
    }
  }
  gluDeleteQuadric(sphere);
  DebugExit(5, "ZScatterer::GLInitDisplayList():" << mName);
}

// ===========================================================================
// ZMoveMinimizer
ZMoveMinimizer::ZMoveMinimizer(ZScatterer& scatterer)
    : RefinableObj(true), mpZScatt(&scatterer), mOptimObj(true), mNbMinimization(0) {
  DebugMessage(5, "ZMoveMinimizer::ZMoveMinimizer():" << scatterer.GetName());
  mOptimObj.SetAlgorithmSimulAnnealing(3, 0.1f, 0.001f, 3, 16.f, 0.25f, 0, 0, 0);
  mOptimObj.AddRefinableObj(*this);
}

ZMoveMinimizer::~ZMoveMinimizer() { DebugMessage(5, "ZMoveMinimizer::~ZMoveMinimizer()"); }

// Weighted mean square distance of the rows from their stored positions. Two rows of weight 1, one
// unmoved and one displaced by 1, give 0.5. Reading the coordinates through the scatterer
// recomputes them after each change of a parameter.
float ZMoveMinimizer::GetLogLikelihood() const {
  const VeskVector<float>& X = mpZScatt->GetAllZAtomX();
  const VeskVector<float>& Y = mpZScatt->GetAllZAtomY();
  const VeskVector<float>& Z = mpZScatt->GetAllZAtomZ();
  // Limits the sum to rows present in all three vectors, should the row count differ from that at
  // the time the positions or weights were set.
  const long n = std::min(std::min(X.size(), mXCoord0.size()), mAtomWeight.size());
  float sum = 0, weights = 0;
  for (long i = 0; i < n; ++i) {
    const float dx = X(i) - mXCoord0(i), dy = Y(i) - mYCoord0(i), dz = Z(i) - mZCoord0(i);
    sum += mAtomWeight(i) * (dx * dx + dy * dy + dz * dz);
    weights += mAtomWeight(i);
  }
  // Every weight 0: nothing is held in place, so nothing is displaced.
  return weights > 0 ? sum / weights : 0.f;
}

// Takes the current coordinates as the reference for the cost. Weights are reset to 1 only when
// the number of rows has changed; otherwise the previous ones stay until SetAtomWeights() replaces
// them.
void ZMoveMinimizer::StoreStartingCoordinates() {
  mXCoord0 = mpZScatt->GetAllZAtomX();
  mYCoord0 = mpZScatt->GetAllZAtomY();
  mZCoord0 = mpZScatt->GetAllZAtomZ();
  if (mAtomWeight.size() != mXCoord0.size()) {
    mAtomWeight.resize(mXCoord0.size());
    mAtomWeight = 1.f;
  }
}

void ZMoveMinimizer::SetAtomWeights(const VeskVector<float>& weights) { mAtomWeight = weights; }

// Runs up to nbTrial trials on the parameters left free. With no weights, or with weights that are
// all practically zero, it returns at once, as there is no position to hold.
void ZMoveMinimizer::RunMinimization(long nbTrial) {
  if (mAtomWeight.size() == 0 || mAtomWeight.max() < 0.001f) return;
  DebugEnter(4, "ZMoveMinimizer::RunMinimization():" << nbTrial);
  long trials = nbTrial;
  ++mNbMinimization;
  static_cast<OptimizationObj&>(mOptimObj).Optimize(trials, true, 0);
  DebugExit(4, "ZMoveMinimizer::RunMinimization()");
}

}  // namespace Varnex
