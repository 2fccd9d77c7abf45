/*
 * Implements refinable parameters, choice options and the objects that hold them for an optimiser.
 * A parameter does not store its number: it points at a float kept elsewhere, and a change made
 * through it clicks the clock assigned to it, so that results computed from the float can be seen
 * to be out of date. Objects list one another as sub-objects, and work on kinds, random moves or
 * preparation handles an object's own parameters and then recurses. PrepareForRefinement builds
 * the index of free parameters that the random moves walk, and the saved sets let a move be taken
 * back. The registries, the set of living objects and the seed flag are shared by the whole
 * process.
 */
#include "core/RefinableObj.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>
#include <mutex>
#include <unordered_set>

#include "core/NuvStreamFormat.h"
#include "core/Random.h"
#include "core/Trace.h"

namespace Varnex {

namespace {
// Gives the accessors that return a reference something to refer to when no name was set; a
// temporary would dangle.
const std::string& EmptyString() {
  static const std::string empty;
  return empty;
}
}  // namespace

// ===========================================================================
// Restraint

Restraint::Restraint() : mpRefParType(gRefParTypeVarnex) {}

// The pointer is kept, not owned. For a parameter it must not be null, because the by-kind loops
// call IsDescendantFromOrSameAs through it without a test.
Restraint::Restraint(const RefParType* type) : mpRefParType(type) {}

Restraint::~Restraint() = default;

const RefParType* Restraint::GetType() const { return mpRefParType; }

void Restraint::SetType(const RefParType* type) { mpRefParType = type; }

// A plain restraint adds nothing to a sum of restraints.
float Restraint::GetLogLikelihood() const { return 0.f; }

// ===========================================================================
// RefinablePar

RefinablePar::RefinablePar(const std::string& name, float* refPar, float min, float max,
                           const RefParType* type, DerivativeStepMode derivMode, bool hasLimits,
                           bool isFixed, bool isUsed, bool isPeriodic, float humanScale,
                           float period)
    : Restraint(type),
      mName(name),
      mpValue(refPar),
      mMin(min),
      mMax(max),
      mHasLimits(hasLimits),
      mIsFixed(isFixed),
      mIsUsed(isUsed),
      mIsPeriodic(isPeriodic),
      mPeriod(period),
      mGlobalOptimStep((max - min) * 0.01f),
      mDerivStep(1e-5f),
      mDerivStepMode(derivMode),
      mReserved(0.f),
      mHumanScale(humanScale),
      mHasAssignedClock(false),
      mpClock(nullptr),
      mpWXFieldRefPar(nullptr) {}

// The copy points at the same float and the same clock as the original, so a change through either
// is seen by both. The GUI field is not shared: it belongs to one parameter object, and two owners
// would each destroy it.
RefinablePar::RefinablePar(const RefinablePar& old)
    : Restraint(old),
      mName(old.mName),
      mpValue(old.mpValue),
      mMin(old.mMin),
      mMax(old.mMax),
      mHasLimits(old.mHasLimits),
      mIsFixed(old.mIsFixed),
      mIsUsed(old.mIsUsed),
      mIsPeriodic(old.mIsPeriodic),
      mPeriod(old.mPeriod),
      mGlobalOptimStep(old.mGlobalOptimStep),
      mDerivStep(old.mDerivStep),
      mDerivStepMode(old.mDerivStepMode),
      mReserved(old.mReserved),
      mHumanScale(old.mHumanScale),
      mHasAssignedClock(old.mHasAssignedClock),
      mpClock(old.mpClock),
      mpWXFieldRefPar(nullptr),
      mFixedStamp(old.mFixedStamp),
      mDisplacedStamp(old.mDisplacedStamp) {}

RefinablePar::~RefinablePar() { WXDelete(); }

std::string RefinablePar::GetName() const { return mName; }
float RefinablePar::GetValue() const { return *mpValue; }
float RefinablePar::GetHumanValue() const { return *mpValue * mHumanScale; }
bool RefinablePar::IsFixed() const { return mIsFixed; }
bool RefinablePar::IsLimited() const { return mHasLimits; }
bool RefinablePar::IsUsed() const { return mIsUsed; }
bool RefinablePar::IsPeriodic() const { return mIsPeriodic; }
float RefinablePar::GetMin() const { return mMin; }
float RefinablePar::GetMax() const { return mMax; }
float RefinablePar::GetHumanMin() const { return mMin * mHumanScale; }
float RefinablePar::GetHumanMax() const { return mMax * mHumanScale; }
float RefinablePar::GetPeriod() const { return mPeriod; }
float RefinablePar::GetGlobalOptStep() const { return mGlobalOptimStep; }

// In the relative mode the step follows the value: with the default 1e-5, a value of 200 gives
// 0.002 and a negative value gives a negative step.
float RefinablePar::GetDerivativeStep() const {
  if (mDerivStepMode == REFPAR_DERIV_STEP_ABSOLUTE) return mDerivStep;
  const float step = mDerivStep * *mpValue;
  // A value of zero would give a zero step and a division by zero in GetLSQDeriv, hence the small
  // fallback.
  return step == 0.f ? 1e-8f : step;
}

// Brings the value back into its limits or period. Limits win: a parameter that is both limited
// and periodic is clamped, not wrapped. It does not click, so whoever writes the value must do so.
void RefinablePar::Normalise() {
  if (mHasLimits) {
    // Written so that a NaN ends at max; with min > max the result is min.
    if (!(*mpValue <= mMax)) *mpValue = mMax;
    // Testing the minimum last is what makes it win when the limits are crossed.
    if (*mpValue < mMin) *mpValue = mMin;
  } else if (mIsPeriodic) {
    // One correction each way, as the optimiser's small steps need.
    if (*mpValue > mPeriod) *mpValue -= mPeriod;
    // With a period of 1, 1.25 becomes 0.25 and -0.25 becomes 0.75, but 2.5 only comes down to
    // 1.5. A value equal to the period stays as it is.
    if (*mpValue < 0.f) *mpValue += mPeriod;
  }
}

// Takes an internal value and writes it even if the parameter is fixed, unlike Mutate and
// MutateTo. It clicks whether or not the value differs.
void RefinablePar::SetValue(float value) {
  Click();
  DebugMessage(2, "RefinablePar::SetValue():" << mName);
  *mpValue = value;
  Normalise();
}

void RefinablePar::SetHumanValue(float humanValue) {
  // Checked before anything is touched, so that a value refused here leaves both the clock and the
  // parameter as they were.
  RequireFinite(humanValue, "RefinablePar::SetHumanValue(): ", mName, "the value");
  Click();
  DebugMessage(2, "RefinablePar::SetHumanValue():" << mName);
  *mpValue = humanValue / mHumanScale;
  // A value typed in is wrapped into its period whatever its distance (the
  // one-fold correction of Normalise is for the optimiser's small steps).
  if (!mHasLimits && mIsPeriodic && mPeriod > 0.f) {
    // std::fmod keeps the sign of its first argument: with a period of 1, -2.25 gives -0.25, which
    // the next line lifts to 0.75.
    float v = std::fmod(*mpValue, mPeriod);
    // For a tiny negative remainder this sum can round to exactly the period; the test on the
    // following line then stores 0, which keeps the result below the period.
    if (v < 0.f) v += mPeriod;
    *mpValue = v < mPeriod ? v : 0.f;
  }
  // This matters for a limited parameter, which skipped the wrapping above and is clamped here.
  Normalise();
}

// Adds an internal-unit step. The clock clicks even if the limits then push the value back to
// where it was.
void RefinablePar::Mutate(float delta) {
  DebugMessage(1, "RefinablePar::Mutate():" << mName);
  // A fixed parameter is skipped silently, so callers that step a parameter and step it back need
  // no test of their own.
  if (mIsFixed) return;
  Click();
  *mpValue += delta;
  Normalise();
  DebugMessage(0, "RefinablePar::Mutate():End");
}

// Moves to an internal value rather than by a difference. A NaN target is dropped by the
// comparison below, whereas SetValue would write it.
void RefinablePar::MutateTo(float value) {
  DebugMessage(2, "RefinablePar::MutateTo():" << mName);
  if (mIsFixed) return;
  // Equal or unordered: nothing changes, not even the clock.
  if (!(*mpValue < value || *mpValue > value)) return;
  Click();
  *mpValue = value;
  Normalise();
}

void RefinablePar::SetIsFixed(bool fixed) {
  DebugMessage(1, "RefinablePar::SetIsFixed():" << mName);
  // Only the step from free to fixed takes a stamp. Fixing a parameter that is already fixed keeps
  // the older stamp, which is how RestoreRefParSet knows it has been fixed all along. The counter
  // is read, not advanced, as no value changes here.
  if (fixed && !mIsFixed) mFixedStamp = gRefinableObjClockCounter.load(std::memory_order_relaxed);
  mIsFixed = fixed;
}

// For an owner that moves a parameter although it is fixed: it marks the move as later than any
// save already made, so that RestoreRefParSet takes the parameter back too. It must be called
// after the save it relates to, and it does not click the parameter's clock.
void RefinablePar::NoteDisplaced() {
  mDisplacedStamp = gRefinableObjClockCounter.load(std::memory_order_relaxed);
}

// Only the flag changes: a value outside the limits stays there until the next Normalise.
void RefinablePar::SetIsLimited(bool limited) {
  mHasLimits = limited;
  Click();
}

void RefinablePar::SetIsUsed(bool used) {
  mIsUsed = used;
  Click();
}

// The period is in internal units, and the present value is not wrapped here.
void RefinablePar::SetIsPeriodic(bool periodic, float period) {
  mIsPeriodic = periodic;
  mPeriod = period;
  Click();
}

// Converted to internal units on entry. The present value is not clamped to the new bound, and the
// limits have no effect until the parameter is flagged as limited.
void RefinablePar::SetHumanMin(float humanMin) {
  mMin = humanMin / mHumanScale;
  Click();
}

void RefinablePar::SetHumanMax(float humanMax) {
  mMax = humanMax / mHumanScale;
  Click();
}

// Read as an internal length or as a fraction of the value, depending on mDerivStepMode.
void RefinablePar::SetDerivativeStep(float step) {
  Click();
  mDerivStep = step;
}

// Both arguments are offsets from the present value, so the lower one is normally negative: for a
// value of 5, offsets of -1 and 2 give limits of 4 and 7.
void RefinablePar::SetLimitsRelative(float lower, float upper) {
  mMin = *mpValue + lower;
  mMax = *mpValue + upper;
  // Also makes the click for the new limits, so it comes after both are set.
  SetIsLimited(true);
}

// No click: the step sets the size and not the result of a move, so nothing computed from the
// value goes stale.
void RefinablePar::SetGlobalOptStep(float step) { mGlobalOptimStep = step; }

// mSaved is a copy that points at the same float as par, so it follows later changes; the number
// itself has to be kept apart in mValue. The parameter is held by reference and must outlive this
// object.
RefinableParUndo::RefinableParUndo(RefinablePar& par)
    : mPar(par), mSaved(par), mValue(*par.mpValue) {}

void RefinableParUndo::Restore() {
  mPar.CopyAttributes(mSaved);
  // Exactly the old value: it was stored before, whatever the limits say.
  *mPar.mpValue = mValue;
  // The float was written directly, so the click has to be made here for results based on the
  // undone value to be recomputed.
  mPar.Click();
}

void RefinablePar::SetName(const std::string& name) { mName = name; }

// Copies the settings but leaves the value pointer, the kind, the clock, the GUI field and the
// displaced stamp as they are: the parameter stays tied to its own float.
void RefinablePar::CopyAttributes(const RefinablePar& old) {
  mName = old.mName;
  mMin = old.mMin;
  mMax = old.mMax;
  mHasLimits = old.mHasLimits;
  // Goes through the setter so that a parameter that becomes fixed here gets its stamp.
  SetIsFixed(old.mIsFixed);
  mIsUsed = old.mIsUsed;
  mIsPeriodic = old.mIsPeriodic;
  mPeriod = old.mPeriod;
  mGlobalOptimStep = old.mGlobalOptimStep;
  mDerivStep = old.mDerivStep;
  mDerivStepMode = old.mDerivStepMode;
  mReserved = old.mReserved;
  mHumanScale = old.mHumanScale;
}

// Keeps the address of the clock, which must therefore stay valid as long as this parameter, or a
// copy of it, can click.
void RefinablePar::AssignClock(RefinableObjClock& clock) {
  DebugMessage(4, "RefinablePar::AssignClock() for " << mName << " at " << &clock);
  mpClock = &clock;
  mHasAssignedClock = true;
}

void RefinablePar::Click() {
  // The pointer is null until AssignClock sets it together with this flag.
  if (!mHasAssignedClock) return;
  DebugMessage(1, "RefinablePar::Click():" << mName);
  mpClock->Click();
}

void RefinablePar::Print() const {
  std::cout << mName << " : " << GetHumanValue() << " Fixed:" << mIsFixed
            << " Periodic:" << mIsPeriodic << " Limited:" << mHasLimits
            << " Min:" << GetHumanMin() << " Max:" << GetHumanMax()
            << " Step:" << mGlobalOptimStep << ",HasClock=" << mHasAssignedClock << " at "
            << static_cast<const void*>(mpClock) << std::endl;
}

// A parameter has at most one field at a time; the present one must be gone before another can be
// made.
WXFieldRefPar* RefinablePar::WXCreate(wxWindow* parent) {
  DebugMessage(10, "RefinablePar::WXCreate()" << mName);
  if (mpWXFieldRefPar != nullptr)
    ThrowVarnexException("RefinablePar::WXCreate():", mName, " WXFieldRefPar already exists !");
  mpWXFieldRefPar = RefinableParFieldHooks::Create(parent, *this);
  return mpWXFieldRefPar;
}

void RefinablePar::WXDelete() {
  if (mpWXFieldRefPar == nullptr) return;
  DebugMessage(5, "RefinablePar::WXDelete():" << mName);
  // Forget it first: the field's destructor calls WXNotifyDelete.
  WXFieldRefPar* field = mpWXFieldRefPar;
  mpWXFieldRefPar = nullptr;
  RefinableParFieldHooks::Destroy(field);
}

// Called when the field goes away by itself. Clearing the pointer keeps the destructor from
// destroying the field a second time.
void RefinablePar::WXNotifyDelete() {
  DebugMessage(5, "RefinablePar::WXNotifyDelete():" << mName);
  mpWXFieldRefPar = nullptr;
}

// ===========================================================================
// RefObjOpt

RefObjOpt::RefObjOpt()
    : mNbChoice(0),
      mChoice(0),
      mpName(nullptr),
      mpChoiceName(nullptr),
      mpWXFieldOption(nullptr) {}

// A field must not outlive its option: the option usually dies as a member of
// a derived object, before the object's panel (and this field) would go.
RefObjOpt::~RefObjOpt() {
  WXFieldOption* field = mpWXFieldOption;
  mpWXFieldOption = nullptr;
  RefObjOptFieldHooks::Destroy(field);
}

// Keeps the pointers, not the strings: the name and an array of at least nbChoice choice names
// must outlive the option. Either may be null, in which case the accessors return an empty string.
// The choice goes back to 0 without a click.
void RefObjOpt::Init(int nbChoice, const std::string* name, const std::string* choiceNames) {
  DebugMessage(5, "RefObjOpt::Init()" << (name ? *name : EmptyString()));
  mNbChoice = nbChoice;
  mpName = name;
  mpChoiceName = choiceNames;
  mChoice = 0;
}

int RefObjOpt::GetNbChoice() const { return mNbChoice; }
int RefObjOpt::GetChoice() const { return mChoice; }

void RefObjOpt::SetChoice(int choice) {
  // The present choice is accepted before the range is looked at and without a click, so choosing
  // it again makes nothing recompute. With three choices, 0 to 2 are valid and 3 throws.
  if (choice == mChoice) return;
  // A choice past the list would be read past the caller's name array by
  // every later print or panel.
  if (choice < 0 || choice >= mNbChoice)
    ThrowVarnexException("RefObjOpt::SetChoice(): choice ", choice, " is out of range for option ",
                         GetName(), " (", mNbChoice, " choices)");
  DebugMessage(5, "RefObjOpt::SetChoice()" << GetName() << " to " << GetChoiceName(choice));
  mChoice = choice;
  mClock.Click();
}

const std::string& RefObjOpt::GetName() const { return mpName ? *mpName : EmptyString(); }

// Never reads outside the array: a bad index gives an empty string.
const std::string& RefObjOpt::GetChoiceName(int i) const {
  if (mpChoiceName == nullptr || i < 0 || i >= mNbChoice) return EmptyString();
  return mpChoiceName[i];
}

const RefinableObjClock& RefObjOpt::GetClock() const { return mClock; }

WXFieldOption* RefObjOpt::WXCreate(wxWindow* parent) {
  DebugMessage(10, "RefObjOpt::WXCreate()" << GetName());
  mpWXFieldOption = RefObjOptFieldHooks::Create(parent, *this);
  return mpWXFieldOption;
}

void RefObjOpt::WXNotifyDelete() {
  DebugMessage(10, "RefObjOpt::WXNotifyDelete()" << GetName());
  mpWXFieldOption = nullptr;
}

// ===========================================================================
// Global registries

ObjRegistry<RefinableObj>& GlobalRefinableObjRegistry() {
  // The root kind first, so that it outlives every registry.
  GetRefParTypeVarnex();
  static ObjRegistry<RefinableObj> registry("Global RefinableObj registry");
  return registry;
}

ObjRegistry<RefinableObj>& GlobalTopRefinableObjRegistry() {
  // Built after the other one, so destroyed before it at exit.
  GlobalRefinableObjRegistry();
  // Function-local statics are destroyed in the reverse order of their construction, which is why
  // the call above is enough to fix the order.
  static ObjRegistry<RefinableObj> registry("Global Top RefinableObj registry");
  return registry;
}

namespace {
// Both exist once static initialisation is over, even if no object is made.
[[maybe_unused]] const bool sRegistriesBuilt = (GlobalTopRefinableObjRegistry(), true);

// Cleared by the first RandomizeConfiguration of the process.
std::atomic<bool> sRandomSeedNeeded{true};

// Every RefinableObj alive, so that a destructor can tell whether a
// sub-object or client it still lists exists (a crystal deletes its
// scatterers before its base part is destroyed). Objects are made in worker
// threads too, hence the lock.
struct LiveObjects {
  // Guards every access to the set below.
  std::mutex mutex;
  std::unordered_set<const RefinableObj*> objects;
};

// Built on first use, so it is ready for objects that other static initialisers create.
LiveObjects& GetLiveObjects() {
  static LiveObjects live;
  return live;
}

// Only the address is looked up and the object is never read, so a pointer to a destroyed object
// may be passed. The answer describes the moment of the lock.
bool IsAlive(const RefinableObj* obj) {
  LiveObjects& live = GetLiveObjects();
  std::lock_guard<std::mutex> lock(live.mutex);
  return live.objects.count(obj) != 0;
}
}  // namespace

// ===========================================================================
// RefinableObj: construction

RefinableObj::RefinableObj() : RefinableObj(false) {}

// An internal object stays out of the global registry but is otherwise complete. The count of -1
// means that PrepareForRefinement has not run yet, and loops up to it do nothing.
RefinableObj::RefinableObj(bool internalUseOnly)
    : mNbRefParNotFixed(-1),
      mIsInOptimization(false),
      mSubObjRegistry("Registry for sub-objects"),
      mClientObjRegistry("Registry for Clients"),
      mDeleteRefParInDestructor(true),
      mRandomMoveIsDone(false),
      mpWXRefinableObj(nullptr),
      mIsInGlobalRegistry(false) {
  DebugMessage(3, "RefinableObj::RefinableObj()");
  {
    LiveObjects& live = GetLiveObjects();
    std::lock_guard<std::mutex> lock(live.mutex);
    // Internal objects are recorded too, since they can be listed as sub-objects or clients like
    // any other.
    live.objects.insert(this);
  }
  if (!internalUseOnly) {
    gGlobalRefinableObjRegistry.Register(*this);
    mIsInGlobalRegistry = true;
  }
  DebugMessage(2, "RefinableObj::RefinableObj():End");
}

RefinableObj::~RefinableObj() {
  DebugMessage(5, "RefinableObj::~RefinableObj():" << mName);
  {
    LiveObjects& live = GetLiveObjects();
    std::lock_guard<std::mutex> lock(live.mutex);
    // Erased before anything is taken apart, so that from here on IsAlive answers false for this
    // object.
    live.objects.erase(this);
  }
  // Parameters borrowed from another object must not be deleted here; SetOwnsPars(false) says so.
  if (!mvpRefPar.empty() && mDeleteRefParInDestructor)
    for (RefinablePar* par : mvpRefPar) delete par;
  mvpRefPar.clear();
  // Internal objects (often made and dropped by a worker thread) never look
  // at the shared list.
  if (mIsInGlobalRegistry) gGlobalRefinableObjRegistry.Deregister(*this);
  // Sub-objects and clients may have gone before this object: only the
  // living ones are told.
  for (int i = 0; i < mSubObjRegistry.GetNb(); ++i) {
    // The reference may refer to a destroyed object: until IsAlive has answered, only its address
    // may be used.
    RefinableObj& sub = mSubObjRegistry.GetObj(i);
    if (IsAlive(&sub)) sub.DeregisterClient(*this);
  }
  // A client that lists this object as a sub-object must not keep a
  // dangling pointer to it.
  for (int i = 0; i < mClientObjRegistry.GetNb(); ++i) {
    RefinableObj& client = mClientObjRegistry.GetObj(i);
    if (IsAlive(&client)) {
      client.mSubObjRegistry.Deregister(*this);
      // Called after the list entry is gone. The object passed has already lost its derived part
      // and its parameters, so an override should use it only to recognise which one it was.
      client.SubObjectDestroyed(*this);
    }
  }
  DebugMessage(4, "RefinableObj::~RefinableObj():" << mName << ":deleting panel");
  WXDelete();
}

// ===========================================================================
// RefinableObj: virtual interface

const std::string& RefinableObj::GetClassName() const {
  static const std::string className("RefinableObj");
  return className;
}

const std::string& RefinableObj::GetName() const { return mName; }

void RefinableObj::SetName(const std::string& name) {
  DebugMessage(6, "RefinableObj::SetName():" << name);
  mName = name;
  // The registry carries the owner's name in its title, so the two have to change together.
  mSubObjRegistry.SetName("Registry for sub-objects of " + mName);
}

void RefinableObj::Print() const {
  DebugEnter(2, "RefinableObj::Print()");
  std::ostream& os = std::cout;
  // The column leaves the stream in fixed notation; put it back afterwards
  // so that later output is not changed by a listing.
  const std::ios_base::fmtflags flags = os.flags();
  const std::streamsize precision = os.precision();
  os << "Refinable Object:" << GetName() << ", with " << GetNbPar() << " parameters" << std::endl;
  for (long i = 0; i < GetNbPar(); ++i) {
    const RefinablePar& par = *mvpRefPar[i];
    // The number printed is the position in the list, so skipped parameters leave gaps in the
    // numbering.
    if (!par.IsUsed()) continue;
    os << "#" << i << "#" << par.GetName() << ": " << FormatFloat(par.GetHumanValue(), 18, 12)
       << " ";
    if (par.IsFixed())
      os << "Fixed";
    else if (par.IsLimited()) {
      os << "Limited (" << par.GetHumanMin() << "," << par.GetHumanMax() << ")";
      if (par.IsPeriodic()) os << ",Periodic";
    }
    // Lower debug levels are the more talkative ones, so addresses appear at level 5 and below.
    if (gDebugLevelActive.load(std::memory_order_relaxed) <= 5) {
      os << " (at " << static_cast<const void*>(par.mpValue) << ")";
      if (par.mHasAssignedClock) os << " (Clock at " << static_cast<const void*>(par.mpClock) << ")";
    }
    os << std::endl;
  }
  os.flags(flags);
  os.precision(precision);
  DebugExit(2, "RefinableObj::Print()");
}

// Being a client does not alter the object itself, so it is allowed on a const one. Clients are
// listed so that the destructor can tell them this object is gone; they are not owned.
void RefinableObj::RegisterClient(RefinableObj& obj) const { mClientObjRegistry.Register(obj); }

void RefinableObj::DeregisterClient(RefinableObj& obj) const { mClientObjRegistry.Deregister(obj); }

// Does nothing by default; it is a place for a client to drop its own references to the object.
void RefinableObj::SubObjectDestroyed(RefinableObj&) {}

// Sets the flag and prepares before the sub-objects enter, then turns the panel off. The flag is
// not a counter: an object reached through two parents enters twice, and its first
// LeaveOptimization clears it.
void RefinableObj::EnterOptimization(bool allowApproximations, bool /*enableRestraints*/) {
  mIsInOptimization = true;
  this->Prepare();
  for (int i = 0; i < mSubObjRegistry.GetNb(); ++i)
    mSubObjRegistry.GetObj(i).EnterOptimization(allowApproximations, false);
  RefinableObjPanelHooks::Enable(mpWXRefinableObj, false);
}

void RefinableObj::LeaveOptimization() {
  mIsInOptimization = false;
  // Comes after the flag is cleared, so an override that asks IsInOptimization sees that the run
  // is over.
  this->UpdateDisplay();
  for (int i = 0; i < mSubObjRegistry.GetNb(); ++i) mSubObjRegistry.GetObj(i).LeaveOptimization();
  RefinableObjPanelHooks::Enable(mpWXRefinableObj, true);
}

void RefinableObj::RandomizeConfiguration() {
  DebugEnter(5, "RefinableObj::RandomizeConfiguration():" << mName);
  // The exchange returns true to one caller only, so the generator is seeded once even if several
  // threads arrive together.
  if (sRandomSeedNeeded.exchange(false)) InitRandomSeedFromTime();
  // Parameters may have been fixed or freed since the last call, so the index is rebuilt first.
  // Each sub-object does the same in its own call below.
  PrepareForRefinement();
  for (long j = 0; j < mNbRefParNotFixed; ++j) {
    RefinablePar& par = GetRefinedPar(j);
    // A free parameter with neither limits nor a period has no range to draw from and keeps its
    // value.
    if (par.IsLimited()) {
      // A draw giving r = 0.25 with limits of 2 and 6 moves the parameter to 2 + 0.25 * 4 = 3.
      const float r = static_cast<float>(VeskRand()) / 32767.f;
      par.MutateTo(par.GetMin() + r * (par.GetMax() - par.GetMin()));
    } else if (par.IsPeriodic()) {
      const float r = static_cast<float>(VeskRand()) / 32767.f;
      par.MutateTo(r * par.GetPeriod());
    }
  }
  for (int i = 0; i < mSubObjRegistry.GetNb(); ++i)
    mSubObjRegistry.GetObj(i).RandomizeConfiguration();
  DebugExit(5, "RefinableObj::RandomizeConfiguration():Finished");
}

namespace {
// The clicks of a loop that changes parameters with nothing read in between
// (no cost, no cache): consecutive parameters on the same clock click it
// once, after the last of them. Every clock's last click then comes in the
// same order as when each change clicks, and only the last one can matter
// to a later comparison; the clicks in between change nothing a read
// depends on.
class ClickRun {
 public:
  // Makes the last pending click when the run goes out of scope, including on an exception.
  ~ClickRun() { Flush(); }
  // A parameter on this clock (null: none) changed.
  void Changed(RefinableObjClock* clock) {
    // For parameters on clocks A, A, B, A this makes three clicks: A when B arrives, B when A
    // comes back, and A at the final flush.
    if (clock == nullptr || clock == mpPending) return;
    Flush();
    mpPending = clock;
  }
  void Flush() {
    if (mpPending != nullptr) mpPending->Click();
    mpPending = nullptr;
  }

 private:
  RefinableObjClock* mpPending = nullptr;
};
}  // namespace

// Moves each free parameter of the given kind by a random step, here and in the sub-objects. An
// object shared by several parents moves once: after the first visit its flag stops the others,
// until ClearRandomMoveDone is called. Without an earlier PrepareForRefinement the count is -1 and
// no parameter of this object moves.
void RefinableObj::GlobalOptRandomMove(float mutationAmplitude, const RefParType* type) {
  if (mRandomMoveIsDone) return;
  DebugEnter(2, "RefinableObj::GlobalOptRandomMove()" << mName);
  // The indices come from the last PrepareForRefinement; skip any that a
  // later RemovePar left beyond the list.
  const long nbPar = GetNbPar();
  ClickRun clicks;
  for (long j = 0; j < mNbRefParNotFixed; ++j) {
    const long k = mRefparNotFixedIndex(j);
    if (k >= nbPar) continue;
    RefinablePar& par = *mvpRefPar[k];
    if (par.GetType()->IsDescendantFromOrSameAs(type)) {
      // Drawn before the test for fixed parameters, so one fixed since the index was built still
      // uses up a random number.
      const float r = static_cast<float>(VeskRand()) / 32767.f;
      // Centring r on 0.5 and doubling the step spans one step each way: with a step of 0.5, an
      // amplitude of 2 and r = 0.75, the move is 0.25 * 1 * 2 = 0.5.
      const float twoSteps = 2.f * par.GetGlobalOptStep();
      // As RefinablePar::Mutate, with the click left to the run.
      if (par.mIsFixed) continue;
      clicks.Changed(par.ClockIfAssigned());
      *par.mpValue += (r - 0.5f) * twoSteps * mutationAmplitude;
      par.Normalise();
    }
  }
  // Done before the recursion, so that this object's clicks come before those of its sub-objects.
  clicks.Flush();
  for (int i = 0; i < mSubObjRegistry.GetNb(); ++i)
    mSubObjRegistry.GetObj(i).GlobalOptRandomMove(mutationAmplitude, type);
  mRandomMoveIsDone = true;
  DebugExit(2, "RefinableObj::GlobalOptRandomMove():End");
}

// Adds up this object's own restraints only; those of sub-objects are not included.
float RefinableObj::GetLogLikelihood() const {
  DebugMessage(3, "RefinableObj::GetLogLikelihood()");
  if (mvpRestraint.empty()) {
    DebugMessage(3, "RefinableObj::GetLogLikelihood()=0");
    return 0.f;
  }
  float sum = 0.f;
  for (const Restraint* r : mvpRestraint) {
    DebugMessage(2, "RefinableObj::GetLogLikelihood():restraint at " << static_cast<const void*>(r));
    sum += r->GetLogLikelihood();
  }
  DebugMessage(3, "RefinableObj::GetLogLikelihood()=" << sum);
  return sum;
}

// The base object offers no least-squares function, so the three accessors below throw unless a
// derived class replaces them.
unsigned int RefinableObj::GetNbLSQFunction() const { return 0; }

const VeskVector<float>& RefinableObj::GetLSQCalc(int) const {
  throw VarnexException("Error: called RefinableObj::GetLSQCalc()");
}

const VeskVector<float>& RefinableObj::GetLSQObs(int) const {
  throw VarnexException("Error: called RefinableObj::GetLSQObs()");
}

const VeskVector<float>& RefinableObj::GetLSQWeight(int) const {
  throw VarnexException("Error: called RefinableObj::GetLSQWeight()");
}

// A central difference: the function at one step above minus the function at one step below, over
// twice the step. The result lives in a member that the next call overwrites, so a caller who
// needs two derivatives must keep a copy. A fixed parameter does not move, so both evaluations see
// the same value.
const VeskVector<float>& RefinableObj::GetLSQDeriv(int function, RefinablePar& par) {
  par.Mutate(par.GetDerivativeStep());
  mLSQDeriv = GetLSQCalc(function);
  par.Mutate(-2.f * par.GetDerivativeStep());
  mLSQDeriv -= GetLSQCalc(function);
  par.Mutate(par.GetDerivativeStep());
  mLSQDeriv /= 2.f * par.GetDerivativeStep();
  return mLSQDeriv;
}

void RefinableObj::UpdateDisplay() const {
  DebugMessage(3, "RefinableObj::UpdateDisplay()" << mName);
  RefinableObjPanelHooks::Update(mpWXRefinableObj);
}

// Gives each parameter of `list` that this object also holds a group number of its own. They are
// matched by address, not by name. With a list of three, the first and third held here and first =
// 5, groups(0) becomes 5, groups(2) becomes 6, groups(1) is left alone and first ends at 7.
// `groups` must already have an entry for each parameter of the list.
void RefinableObj::GetGeneGroup(const RefinableObj& list, VeskVector<unsigned int>& groups,
                                unsigned int& first) const {
  DebugMessage(4, "RefinableObj::GetGeneGroup()" << mName);
  for (long i = 0; i < list.GetNbPar(); ++i)
    for (long j = 0; j < GetNbPar(); ++j)
      if (&list.GetParByIndex(i) == &GetParByIndex(j)) groups(i) = first++;
}

// The same sum as the base GetLogLikelihood, without its trace lines.
float RefinableObj::GetRestraintSum() const {
  float sum = 0.f;
  for (const Restraint* r : mvpRestraint) sum += r->GetLogLikelihood();
  return sum;
}

void RefinableObj::TagNewBestConfig() {}

// Reaches the whole tree below this object; an override that does not call it must prepare its
// sub-objects itself.
void RefinableObj::Prepare() {
  DebugMessage(5, "RefinableObj::Prepare()" << mName);
  for (int i = 0; i < mSubObjRegistry.GetNb(); ++i) mSubObjRegistry.GetObj(i).Prepare();
}

WXRefinableObj* RefinableObj::WXCreate(wxWindow* parent) {
  DebugMessage(10, "RefinableObj::WXCreate()" << mName);
  mpWXRefinableObj = RefinableObjPanelHooks::Create(parent, *this);
  return mpWXRefinableObj;
}

// ===========================================================================
// RefinableObj: parameter list

long RefinableObj::GetNbPar() const { return static_cast<long>(mvpRefPar.size()); }

// The index is not checked: it must lie between 0 and GetNbPar() - 1.
RefinablePar& RefinableObj::GetParByIndex(long i) { return *mvpRefPar[i]; }
const RefinablePar& RefinableObj::GetParByIndex(long i) const { return *mvpRefPar[i]; }

// An unknown name is reported on standard output and gives null, which the caller must test for. A
// name held twice makes FindPar throw.
RefinablePar* RefinableObj::GetPar(const std::string& name) {
  const long i = FindPar(name);
  if (i < 0) {
    std::cout << "RefinableObj::GetPar(name):Cannot find parameter :" << name << std::endl;
    Print();
    return nullptr;
  }
  return mvpRefPar[i];
}

const RefinablePar* RefinableObj::GetPar(const std::string& name) const {
  // The cast only shares the lookup; the search changes nothing.
  return const_cast<RefinableObj*>(this)->GetPar(name);
}

// Looks for the parameter that points at this very float. Equal numbers at different addresses do
// not match.
RefinablePar* RefinableObj::GetPar(const float* value) {
  const long i = FindPar(value);
  if (i < 0) {
    std::cout << "RefinableObj::GetPar(*f):Cannot find parameter :"
              << static_cast<const void*>(value) << std::endl;
    Print();
    return nullptr;
  }
  return mvpRefPar[i];
}

const RefinablePar* RefinableObj::GetPar(const float* value) const {
  return const_cast<RefinableObj*>(this)->GetPar(value);
}

long RefinableObj::FindPar(const std::string& name) const {
  long index = -1;
  bool duplicate = false;
  // The scan goes on after a match, since it must reach the end to discover a second one.
  for (long i = GetNbPar() - 1; i >= 0; --i)
    if (mvpRefPar[i]->mName == name) {
      if (index < 0)
        index = i;
      else
        duplicate = true;
    }
  if (duplicate) {
    std::cout << "RefinableObj::FindPar(name) : "
              << "found duplicate refinable variable name ! This *cannot* be !!" << name
              << std::endl;
    // What is thrown is an int, which a handler for VarnexException does not catch.
    throw 0;
  }
  return index;
}

// Returns -1 if no parameter points at this address. Unlike the search by name, a duplicate is
// only reported, and the match with the highest index is returned.
long RefinableObj::FindPar(const float* value) const {
  long index = -1;
  bool duplicate = false;
  for (long i = GetNbPar() - 1; i >= 0; --i)
    if (mvpRefPar[i]->mpValue == value) {
      if (index < 0)
        index = i;
      else
        duplicate = true;
    }
  if (duplicate)
    std::cout << "RefinableObj::FindPar(*f) : "
              << "found duplicate refinable variable name ! This *cannot* be !!"
              << static_cast<const void*>(value) << std::endl;
  return index;
}

// Stores a copy made with new, which still points at the caller's float: that float must outlive
// this object's use of it.
void RefinableObj::AddPar(const RefinablePar& par) {
  DebugMessage(2, "RefinableObj::AddPar(RefPar&)" << par.GetName());
  mvpRefPar.push_back(new RefinablePar(par));
  mRefParListClock.Click();
}

// Stores the pointer itself. The parameter must come from new and is deleted by this object,
// unless SetOwnsPars(false) was called.
void RefinableObj::AddPar(RefinablePar* par) {
  DebugMessage(2, "RefinableObj::AddPar(RefPar*)" << par->GetName());
  mvpRefPar.push_back(par);
  mRefParListClock.Click();
}

// Both objects then list the same parameters, so at most one of them may own them; otherwise they
// would be deleted twice.
void RefinableObj::AddPar(RefinableObj& obj) {
  DebugMessage(2, "RefinableObj::AddPar(RefinableObj&):" << obj.GetNbPar());
  for (long i = 0; i < obj.GetNbPar(); ++i) AddPar(&obj.GetParByIndex(i));
}

// Takes the parameter off the list without deleting it, so the caller becomes responsible for it.
// The ones behind it move down by one, and saved sets are matched by position, so sets saved
// earlier no longer line up with them.
void RefinableObj::RemovePar(RefinablePar* par) {
  DebugMessage(2, "RefinableObj::RemovePar()");
  for (auto it = mvpRefPar.begin(); it != mvpRefPar.end(); ++it)
    if (*it == par) {
      mvpRefPar.erase(it);
      mRefParListClock.Click();
      return;
    }
  ThrowVarnexException("RefinableObj::RemovePar():", par->GetName(), "is not in this object:",
                       GetName());
}

void RefinableObj::ResetParList() {
  DebugMessage(3, "RefinableObj::ResetParList()");
  if (!mvpRefPar.empty() && mDeleteRefParInDestructor)
    for (RefinablePar* par : mvpRefPar) delete par;
  mvpRefPar.clear();
  mNbRefParNotFixed = -1;
  DebugMessage(2, "RefinableObj::ResetParList():Deleting Saved Sets....");
  // Saved values are tied to positions in the list, so they mean nothing once it is emptied.
  ClearParamSet();
  mRefParListClock.Click();
  DebugMessage(3, "RefinableObj::ResetParList():End.");
}

// Collects the positions of the parameters that are used and not fixed, in list order: if 1 is
// fixed and 3 unused among four, the index holds 0, 2 and the count is 2. Entries past the count
// are left over and must not be read. It covers this object only, and has to be called again after
// parameters are fixed, freed, added or removed.
void RefinableObj::PrepareForRefinement() {
  DebugMessage(5, "RefinableObj::PrepareForRefinement()" << mName);
  const long nbPar = GetNbPar();
  mRefparNotFixedIndex.resize(nbPar);
  long count = 0;
  for (long i = 0; i < nbPar; ++i)
    if (!mvpRefPar[i]->IsFixed() && mvpRefPar[i]->IsUsed()) mRefparNotFixedIndex(count++) = i;
  mNbRefParNotFixed = count;
}

// Is -1 until PrepareForRefinement has run, and again after ResetParList.
long RefinableObj::GetNbRefinedPar() const { return mNbRefParNotFixed; }

// The position i counts free parameters, not all of them. It is valid from 0 to GetNbRefinedPar()
// - 1 and only while the list is as it was at the last PrepareForRefinement.
RefinablePar& RefinableObj::GetRefinedPar(long i) { return *mvpRefPar[mRefparNotFixedIndex(i)]; }

const RefinablePar& RefinableObj::GetRefinedPar(long i) const {
  return *mvpRefPar[mRefparNotFixedIndex(i)];
}

// One switch for the whole list: with false, the copies made by AddPar(const RefinablePar&) are
// not deleted here either.
void RefinableObj::SetOwnsPars(bool owns) { mDeleteRefParInDestructor = owns; }

const RefinableObjClock& RefinableObj::GetParListClock() const { return mRefParListClock; }

// ===========================================================================
// RefinableObj: restraints, sub-objects, options

void RefinableObj::AddRestraint(Restraint* restraint) {
  // The restraint is not owned: it must stay alive while it is listed, because each likelihood sum
  // calls it.
  DebugMessage(2, "RefinableObj::AddRestraint()");
  mvpRestraint.push_back(restraint);
}

void RefinableObj::RemoveRestraint(Restraint* restraint) {
  DebugMessage(2, "RefinableObj::RemoveRestraint()");
  for (auto it = mvpRestraint.begin(); it != mvpRestraint.end(); ++it)
    if (*it == restraint) {
      mvpRestraint.erase(it);
      return;
    }
  std::cout << "RefinableObj::RemoveRestraint(..)"
            << " Whoops... tried to remove a Restraint which does not exist..." << std::endl;
}

// Sub-objects are not owned and are not deleted by the destructor. They must never lead back to
// this object, since the recursive operations have no guard of their own and would not end.
void RefinableObj::AddSubRefObj(RefinableObj& obj) {
  DebugMessage(3, "RefinableObj::AddSubRefObj()" << obj.GetName());
  mSubObjRegistry.Register(obj);
}

void RefinableObj::RemoveSubRefObj(RefinableObj& obj) {
  DebugMessage(3, "RefinableObj::RemoveSubRefObj()" << obj.GetName());
  mSubObjRegistry.Deregister(obj);
}

ObjRegistry<RefinableObj>& RefinableObj::GetSubRefObjRegistry() { return mSubObjRegistry; }

const ObjRegistry<RefinableObj>& RefinableObj::GetSubRefObjRegistry() const {
  return mSubObjRegistry;
}

// Only the address is registered, so the option, typically a member of the derived object, has to
// live as long as it can be asked for.
void RefinableObj::AddOption(RefObjOpt* opt) {
  DebugEnter(5, "RefinableObj::AddOption()" << opt->GetName());
  mOptionRegistry.Register(*opt);
  DebugExit(5, "RefinableObj::AddOption()");
}

int RefinableObj::GetNbOption() const { return mOptionRegistry.GetNb(); }

RefObjOpt& RefinableObj::GetOption(int i) {
  DebugMessage(3, "RefinableObj::GetOption()" << i);
  return mOptionRegistry.GetObj(i);
}

const RefObjOpt& RefinableObj::GetOption(int i) const { return mOptionRegistry.GetObj(i); }

// ===========================================================================
// RefinableObj: saved parameter sets

unsigned long RefinableObj::CreateParamSet(const std::string& name) {
  DebugEnter(3, "RefinableObj::CreateParamSet()");
  // Finds the smallest free id: with 0, 1 and 3 taken, the new set gets 2. Among n sets one of the
  // ids 0 to n is always free, so the bound on the loop is never what decides.
  unsigned long id = 0;
  while (id <= mvpSavedValuesSet.size() && mvpSavedValuesSet.count(id) != 0) ++id;
  // The entry must exist before the next line, because SaveRefParSet throws for an unknown id.
  mvpSavedValuesSet.emplace(id, std::make_pair(VeskVector<float>(), name));
  SaveRefParSet(id);
  DebugMessage(2, "RefinableObj::CreateParamSet(): new parameter set with id=" << id
                                                                               << " and name:" << name);
  DebugExit(3, "RefinableObj::CreateParamSet()");
  return id;
}

// Saves the values of all parameters, fixed and unused ones included, so that a value's place in
// the set is the parameter's place in the list.
void RefinableObj::SaveRefParSet(unsigned long id) {
  DebugMessage(2, "RefinableObj::SaveRefParSet()" << id);
  VeskVector<float>& values = FindParamSet(id).first;
  const long nbPar = GetNbPar();
  values.resize(nbPar);
  for (long i = 0; i < nbPar; ++i) values(i) = *mvpRefPar[i]->mpValue;
  // Dates the save. RestoreRefParSet compares this stamp with those of fixed parameters.
  mSavedSetClock[id].Click();
}

void RefinableObj::RestoreRefParSet(unsigned long id) {
  DebugMessage(2, "RefinableObj::RestoreRefParSet()" << id);
  const VeskVector<float>& values = FindParamSet(id).first;
  // Parameters added after the set was saved have no saved value: they keep
  // their present one. A parameter that already holds its saved value does
  // not click: after a rejected move most of them do, and each click would
  // make its owner recompute what is still current.
  const long n = std::min(GetNbPar(), static_cast<long>(values.size()));
  const float* saved = values.data();
  // Suppose the counter stands at 39 when a parameter is fixed, and the save then clicks to 40. If
  // its owner displaces it before any other click, it is stamped 40; as 39 < 40 and 40 >= 40, it
  // is restored. One fixed after the save is stamped 40 or more, fails the first test and keeps
  // its value.
  const std::uint64_t savedAt = mSavedSetClock[id].GetStamp();
  // Its destructor makes the last click when the function returns.
  ClickRun clicks;
  for (long i = 0; i < n; ++i) {
    RefinablePar& par = *mvpRefPar[i];
    if (!par.IsUsed()) continue;
    // A fixed parameter comes back only when its owner displaced it since
    // the save and it has been fixed all along: one the user fixed after
    // the save keeps what it holds.
    if (par.IsFixed() && !(par.mFixedStamp < savedAt && par.mDisplacedStamp >= savedAt)) continue;
    // As RefinablePar::SetValue, but a parameter that already holds (to the
    // bit) what SetValue would leave does not click: nothing computed from
    // it can be stale.
    const float old = *par.mpValue;
    *par.mpValue = saved[i];
    // Limits may have changed since the save: a saved 8 comes back as 5 if the maximum is now 5.
    par.Normalise();
    // Comparing bytes rather than numbers means that an unchanged NaN does not click, while a
    // change from 0 to -0 does.
    if (std::memcmp(&old, par.mpValue, sizeof old) != 0) clicks.Changed(par.ClockIfAssigned());
  }
}

// Both sets must exist already; otherwise FindParamSet throws before anything is copied.
void RefinableObj::CopyParamSet(unsigned long from, unsigned long to) {
  const VeskVector<float>& values = FindParamSet(from).first;
  FindParamSet(to).first = values;
  // The date is copied, not renewed: the values belong to the moment of the first save, and the
  // tests for fixed parameters must be made against that moment.
  mSavedSetClock[to] = mSavedSetClock[from];
}

const VeskVector<float>& RefinableObj::GetParamSet(unsigned long id) const {
  DebugMessage(2, "RefinableObj::GetParamSet()" << id);
  return FindParamSet(id).first;
}

// The caller may edit the saved values through this reference; doing so does not change the date
// of the save.
VeskVector<float>& RefinableObj::GetParamSet(unsigned long id) {
  DebugMessage(2, "RefinableObj::GetParamSet()" << id);
  return FindParamSet(id).first;
}

// Values and dates share their ids, so both maps are emptied together.
void RefinableObj::ClearParamSet() {
  mvpSavedValuesSet.clear();
  mSavedSetClock.clear();
}

bool RefinableObj::HasParamSet(unsigned long id) const {
  return mvpSavedValuesSet.count(id) != 0;
}

std::pair<VeskVector<float>, std::string>& RefinableObj::FindParamSet(unsigned long id) {
  // The const version does the search. Casting its result is valid because this object is not
  // const here.
  return const_cast<std::pair<VeskVector<float>, std::string>&>(
      static_cast<const RefinableObj*>(this)->FindParamSet(id));
}

const std::pair<VeskVector<float>, std::string>& RefinableObj::FindParamSet(unsigned long id) const {
  DebugEnter(2, "RefinableObj::FindParamSet()" << id);
  const auto it = mvpSavedValuesSet.find(id);
  if (it == mvpSavedValuesSet.end()) {
    DebugExit(2, "RefinableObj::FindParamSet()");
    std::cout << "RefinableObj::FindParamSet(long): Unknown saved set !" << std::endl;
    throw VarnexException("RefinableObj::FindParamSet(long): Unknown saved set !");
  }
  DebugExit(2, "RefinableObj::FindParamSet()");
  return it->second;
}

// ===========================================================================
// RefinableObj: operations by parameter kind

void RefinableObj::FixAllPars() {
  for (RefinablePar* par : mvpRefPar) par->SetIsFixed(true);
  for (int i = 0; i < mSubObjRegistry.GetNb(); ++i) mSubObjRegistry.GetObj(i).FixAllPars();
}

void RefinableObj::FreeAllPars() {
  for (RefinablePar* par : mvpRefPar) par->SetIsFixed(false);
  for (int i = 0; i < mSubObjRegistry.GetNb(); ++i) mSubObjRegistry.GetObj(i).FreeAllPars();
}

// Applies to unused parameters as well. A null type selects nothing.
void RefinableObj::SetIsFixed(const RefParType* type, bool fixed) {
  for (RefinablePar* par : mvpRefPar)
    if (par->GetType()->IsDescendantFromOrSameAs(type)) par->SetIsFixed(fixed);
  for (int i = 0; i < mSubObjRegistry.GetNb(); ++i)
    mSubObjRegistry.GetObj(i).SetIsFixed(type, fixed);
}

void RefinableObj::SetLimitsRelative(const RefParType* type, float lower, float upper) {
  DebugMessage(2, "RefinableObj::SetLimitsRelative(RefParType*):" << mName);
  for (long i = 0; i < GetNbPar(); ++i) {
    DebugMessage(2, "RefinableObj::SetLimitsRelative(RefParType*):par #" << i);
    RefinablePar& par = *mvpRefPar[i];
    if (par.GetType()->IsDescendantFromOrSameAs(type)) par.SetLimitsRelative(lower, upper);
  }
  for (int i = 0; i < mSubObjRegistry.GetNb(); ++i)
    mSubObjRegistry.GetObj(i).SetLimitsRelative(type, lower, upper);
}

void RefinableObj::SetGlobalOptStep(const RefParType* type, float step) {
  for (RefinablePar* par : mvpRefPar)
    if (par->GetType()->IsDescendantFromOrSameAs(type)) par->SetGlobalOptStep(step);
  for (int i = 0; i < mSubObjRegistry.GetNb(); ++i)
    mSubObjRegistry.GetObj(i).SetGlobalOptStep(type, step);
}

// ===========================================================================
// RefinableObj: optimisation state, GUI

bool RefinableObj::IsInOptimization() const { return mIsInOptimization; }

// To be called on the top object before each new random move; without it GlobalOptRandomMove
// returns at once.
void RefinableObj::ClearRandomMoveDone() {
  mRandomMoveIsDone = false;
  for (int i = 0; i < mSubObjRegistry.GetNb(); ++i) mSubObjRegistry.GetObj(i).ClearRandomMoveDone();
}

void RefinableObj::InitRandomSeedFromTime() const {
  DebugMessage(3, "RefinableObj::InitRandomSeedFromTime()");
  SeedRandomOnce();
}

WXRefinableObj* RefinableObj::GetWXObj() const { return mpWXRefinableObj; }

void RefinableObj::WXDelete() {
  if (mpWXRefinableObj == nullptr) return;
  DebugMessage(5, "RefinableObj::WXDelete()" << mName);
  // Forget it first: the panel's destructor calls WXNotifyDelete.
  WXRefinableObj* panel = mpWXRefinableObj;
  mpWXRefinableObj = nullptr;
  RefinableObjPanelHooks::Destroy(panel);
}

// Called when the panel goes away by itself, so that WXDelete does not destroy it again.
void RefinableObj::WXNotifyDelete() {
  DebugMessage(5, "RefinableObj::WXNotifyDelete():" << mName);
  mpWXRefinableObj = nullptr;
}

// ===========================================================================
// Recursive helpers

void MaxRegistryClockRecursive(const ObjRegistry<RefinableObj>& registry, RefinableObjClock& clock) {
  if (registry.GetClock() > clock) clock = registry.GetClock();
  for (int i = 0; i < registry.GetNb(); ++i)
    MaxRegistryClockRecursive(registry.GetObj(i).GetSubRefObjRegistry(), clock);
}

// The same walk for the parameter lists: it looks at the objects' list clocks, not at those of the
// registries, so the two answers complement each other.
void MaxRefParListClockRecursive(const ObjRegistry<RefinableObj>& registry,
                                 RefinableObjClock& clock) {
  for (int i = 0; i < registry.GetNb(); ++i) {
    const RefinableObj& obj = registry.GetObj(i);
    if (obj.GetParListClock() > clock) clock = obj.GetParListClock();
    MaxRefParListClockRecursive(obj.GetSubRefObjRegistry(), clock);
  }
}

// Registers an object before its sub-objects, depth first: for A with sub-objects B and D, where B
// holds C, the order is A, B, C, D.
void RefObjRegisterRecursive(RefinableObj& obj, ObjRegistry<RefinableObj>& registry) {
  DebugEnter(3, "RefObjRegisterRecursive()" << obj.GetName());
  registry.Register(obj);
  for (int i = 0; i < obj.GetSubRefObjRegistry().GetNb(); ++i)
    RefObjRegisterRecursive(obj.GetSubRefObjRegistry().GetObj(i), registry);
  DebugExit(3, "RefObjRegisterRecursive()");
}

}  // namespace Varnex
