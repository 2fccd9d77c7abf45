#ifndef VARNEX_CORE_REFINABLEOBJ_H
#define VARNEX_CORE_REFINABLEOBJ_H
// Refinable parameters, options, restraints and the refinable-object base.
//
// Every model and data object is a RefinableObj: it holds a list of
// RefinablePar (each pointing at a float the object stores itself), options,
// restraints, sub-objects, clients, saved parameter sets and an optional
// panel. The optimiser moves parameters through this interface only.
//
// Units: values are shown, printed and saved in human units (internal value
// times the parameter's human scale, e.g. degrees for angles kept in
// radians); limits are stored in internal units.
//
// Change clocks: every change made through a parameter clicks the clock its
// owner attached to it (AssignClock), so that cached results know they are
// stale. Which setters click is listed at each setter.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Hooks.h"
#include "core/ObjRegistry.h"
#include "core/RefParType.h"
#include "core/VarnexException.h"
#include "core/VeskVector.h"

namespace Varnex {

class XMLVeskTag;
class RefinableObj;

// ---------------------------------------------------------------------------
// Restraint: anything that carries a parameter kind and adds a cost (a
// negative log-likelihood) to its owner. The molecule's bond, angle and
// dihedral restraints derive from it; so does RefinablePar (cost 0).
class Restraint {
 public:
  // Kind: the root kind gRefParTypeVarnex.
  Restraint();
  explicit Restraint(const RefParType* type);
  virtual ~Restraint();
  virtual const RefParType* GetType() const;
  virtual void SetType(const RefParType* type);
  // The base costs nothing.
  virtual float GetLogLikelihood() const;

 private:
  const RefParType* mpRefParType;
};

// ---------------------------------------------------------------------------
enum DerivativeStepMode { REFPAR_DERIV_STEP_ABSOLUTE = 0, REFPAR_DERIV_STEP_RELATIVE = 1 };

// One refinable parameter. The value lives in the owner; the parameter keeps
// a pointer to it. Single-precision throughout.
class RefinablePar : public Restraint {
 public:
  // The random-move step starts at (max - min) * 0.01, the derivative step at
  // 1e-5. Nothing is validated (min > max, scale 0, period 0 are stored).
  RefinablePar(const std::string& name, float* refPar, float min, float max,
               const RefParType* type, DerivativeStepMode derivMode = REFPAR_DERIV_STEP_ABSOLUTE,
               bool hasLimits = true, bool isFixed = false, bool isUsed = true,
               bool isPeriodic = false, float humanScale = 1.f, float period = 1.f);
  // Copies every field, including the kind, the value pointer and the clock
  // link, but not the GUI field: the copy starts without one.
  RefinablePar(const RefinablePar& old);
  RefinablePar& operator=(const RefinablePar&) = delete;
  // Deletes the GUI field (WXDelete).
  ~RefinablePar() override;

  // ---- reading (no side effect)
  std::string GetName() const;
  float GetValue() const;
  float GetHumanValue() const;  // value * human scale
  bool IsFixed() const;
  bool IsLimited() const;
  bool IsUsed() const;
  bool IsPeriodic() const;
  float GetMin() const;  // internal units
  float GetMax() const;
  float GetHumanMin() const;  // min * human scale
  float GetHumanMax() const;
  float GetPeriod() const;
  float GetGlobalOptStep() const;
  // Absolute mode: the stored step. Relative mode: step * value, or 1e-8
  // when that product is 0.
  float GetDerivativeStep() const;

  // ---- changing the value: each normalises afterwards (clamp when limited,
  // else fold once by the period when periodic)
  void SetValue(float value);             // clicks always (first), also for the same value
  void SetHumanValue(float humanValue);   // clicks always; value = h / human scale
  void Mutate(float delta);               // unless fixed: click, value += delta
  void MutateTo(float value);             // unless fixed or equal: click, value = v

  // ---- attributes
  void SetIsFixed(bool fixed);                          // no click
  void SetIsLimited(bool limited);                      // clicks (after)
  void SetIsUsed(bool used);                            // clicks (after)
  void SetIsPeriodic(bool periodic, float period = 1.f);  // clicks (after)
  void SetHumanMin(float humanMin);                     // min = h / scale; clicks (after)
  void SetHumanMax(float humanMax);                     // clicks (after)
  void SetDerivativeStep(float step);                   // clicks (first)
  // min = value + lower, max = value + upper, then SetIsLimited(true): one click.
  void SetLimitsRelative(float lower, float upper);
  void SetGlobalOptStep(float step);  // no click; 0 means never moved at random
  void SetName(const std::string& name);  // no click
  // The owner changed the value directly, not through the parameter (a
  // molecule's rotor, flip, re-centring or orientation move turns every atom
  // of a group, fixed coordinates included). A saved set taken while the
  // parameter was already fixed then puts the value back on a restore, so
  // a rejected trial leaves nothing displaced. No click.
  void NoteDisplaced();
  // Copies name, limits, the four flags, period, both steps, derivative mode,
  // reserved word and human scale; not the value pointer, kind, clock or GUI
  // field. No click.
  void CopyAttributes(const RefinablePar& old);

  // ---- clock
  void AssignClock(RefinableObjClock& clock);  // not owned; no click
  void Click();  // clicks the attached clock, if any

  // One line on standard output.
  void Print() const;

  // ---- XML (the "Par" element), implemented with the XML code
  void XMLOutput(std::ostream& os, const std::string& name, int indent = 0) const;
  void XMLOutput(std::ostream& os, int indent = 0) const;
  void XMLInput(std::istream& is, const XMLVeskTag& tag);

  // ---- GUI field (through RefinableParFieldHooks)
  // Throws VarnexException if a field exists already.
  WXFieldRefPar* WXCreate(wxWindow* parent);
  void WXDelete();
  void WXNotifyDelete();

 private:
  friend class RefinableObj;
  friend class RefinableParUndo;
  void Normalise();
  // The clock a change clicks, or null.
  RefinableObjClock* ClockIfAssigned() const { return mHasAssignedClock ? mpClock : nullptr; }

  std::string mName;
  float* mpValue;
  float mMin, mMax;
  bool mHasLimits;
  bool mIsFixed;
  bool mIsUsed;
  bool mIsPeriodic;
  float mPeriod;
  float mGlobalOptimStep;
  float mDerivStep;
  DerivativeStepMode mDerivStepMode;
  float mReserved;  // copied with the attributes, read by nothing
  float mHumanScale;
  bool mHasAssignedClock;
  RefinableObjClock* mpClock;
  WXFieldRefPar* mpWXFieldRefPar;
  // The change counter when the parameter last became fixed (0: fixed, or
  // free, from the start) and when its owner last displaced it. Read, not
  // clicked: neither is a change that anything computed from the value
  // must see. A set saved after them has a larger stamp (the save clicks).
  std::uint64_t mFixedStamp = 0;
  std::uint64_t mDisplacedStamp = 0;
};

// A parameter's value and attributes as they were when this was made.
// Element readers that change parameters as they read use it to put them
// back when the element turns out to be malformed. Restore clicks the
// parameter's clock once.
class RefinableParUndo {
 public:
  explicit RefinableParUndo(RefinablePar& par);
  void Restore();

 private:
  RefinablePar& mPar;
  RefinablePar mSaved;
  float mValue;
};

// ---------------------------------------------------------------------------
// A named discrete setting. The name and the choice names are not copied:
// the owner keeps them alive (as function-static strings of its module).
class RefObjOpt {
 public:
  RefObjOpt();
  RefObjOpt(const RefObjOpt&) = delete;
  RefObjOpt& operator=(const RefObjOpt&) = delete;
  // Deletes the GUI field, if any.
  virtual ~RefObjOpt();
  // Stores the three and sets choice 0. No click.
  void Init(int nbChoice, const std::string* name, const std::string* choiceNames);
  int GetNbChoice() const;
  int GetChoice() const;
  // Nothing when unchanged; otherwise stores it and clicks the clock.
  // A choice outside 0 .. GetNbChoice()-1 throws VarnexException.
  virtual void SetChoice(int choice);
  const std::string& GetName() const;  // empty before Init
  // Name of choice i; an index outside the list gives an empty name.
  const std::string& GetChoiceName(int i) const;
  const RefinableObjClock& GetClock() const;

  // ---- XML (the "Option" element), implemented with the XML code
  void XMLOutput(std::ostream& os, int indent = 0) const;
  void XMLInput(std::istream& is, const XMLVeskTag& tag);
  // The choice an "Option" tag selects (its last "Choice"; the current
  // choice when it has none), checked but not applied: for readers that
  // commit only once their whole element is read.
  int XMLReadChoice(const XMLVeskTag& tag) const;

  // ---- GUI field (through RefObjOptFieldHooks)
  WXFieldOption* WXCreate(wxWindow* parent);
  void WXNotifyDelete();

 private:
  int mNbChoice;
  int mChoice;
  const std::string* mpName;
  const std::string* mpChoiceName;
  RefinableObjClock mClock;
  WXFieldOption* mpWXFieldOption;
};

// ---------------------------------------------------------------------------
// The base of every refinable object.
//
// Subclasses that share one RefinableObj through virtual inheritance name
// the constructor they need in the most-derived class. Objects living inside
// another object (not to be found by name when files are read) pass
// internalUseOnly = true.
class RefinableObj {
 public:
  // Registers the object in the "Global RefinableObj registry".
  RefinableObj();
  // The same, but registers only when internalUseOnly is false.
  explicit RefinableObj(bool internalUseOnly);
  RefinableObj(const RefinableObj&) = delete;
  RefinableObj& operator=(const RefinableObj&) = delete;
  virtual ~RefinableObj();

  // ---- virtual interface, in this order
  virtual const std::string& GetClassName() const;  // "RefinableObj"
  virtual const std::string& GetName() const;
  // Also renames the sub-object registry "Registry for sub-objects of " + name.
  virtual void SetName(const std::string& name);
  virtual void Print() const;
  // The client registry is bookkeeping, so clients may register with objects
  // they only hold by constant reference.
  virtual void RegisterClient(RefinableObj& obj) const;
  virtual void DeregisterClient(RefinableObj& obj) const;
  // Sets the in-optimisation flag, runs Prepare, forwards (first flag, false)
  // to every sub-object and disables the panel.
  virtual void EnterOptimization(bool allowApproximations = false, bool enableRestraints = false);
  // Clears the flag, UpdateDisplay, forwards to sub-objects, enables the panel.
  virtual void LeaveOptimization();
  // A random value within its limits for every refined limited parameter,
  // within its period for every other refined periodic one; then sub-objects.
  virtual void RandomizeConfiguration();
  // Unless already moved in this trial: every refined parameter whose kind
  // is or descends from type moves by a uniform random amount in
  // [-step * amplitude, +step * amplitude]; then sub-objects; sets the flag.
  virtual void GlobalOptRandomMove(float mutationAmplitude, const RefParType* type);
  // Sum of the restraints' costs, 0 without restraints.
  virtual float GetLogLikelihood() const;
  virtual unsigned int GetNbLSQFunction() const;  // 0
  // The base has no least-squares data: these three throw VarnexException.
  virtual const VeskVector<float>& GetLSQCalc(int function) const;
  virtual const VeskVector<float>& GetLSQObs(int function) const;
  virtual const VeskVector<float>& GetLSQWeight(int function) const;
  // Central-difference derivative of GetLSQCalc(function) by the parameter.
  virtual const VeskVector<float>& GetLSQDeriv(int function, RefinablePar& par);
  // XML of the object; the base writes and reads nothing.
  virtual void XMLOutput(std::ostream& os, int indent = 0) const;
  virtual void XMLInput(std::istream& is, const XMLVeskTag& tag);
  // The panel's VeskUpdate, if there is a panel.
  virtual void UpdateDisplay() const;
  // Each parameter of this object found in list gets its own new group
  // number (groups(i) = first++), in list order.
  virtual void GetGeneGroup(const RefinableObj& list, VeskVector<unsigned int>& groups,
                            unsigned int& first) const;
  virtual float GetRestraintSum() const;
  virtual void TagNewBestConfig();  // nothing
  virtual void Prepare();           // Prepare of every sub-object
  // Creates the object's panel under parent through RefinableObjPanelHooks
  // (null without GUI), keeps and returns it.
  virtual WXRefinableObj* WXCreate(wxWindow* parent);

  // ---- parameter list
  long GetNbPar() const;
  // No bound check: 0 <= i < GetNbPar().
  RefinablePar& GetParByIndex(long i);
  const RefinablePar& GetParByIndex(long i) const;
  // Not found: a message and Print() on standard output, then null.
  RefinablePar* GetPar(const std::string& name);
  const RefinablePar* GetPar(const std::string& name) const;
  RefinablePar* GetPar(const float* value);
  const RefinablePar* GetPar(const float* value) const;
  // Index or -1, searched from the end. A name held twice prints a message
  // and throws int 0; a value pointer held twice prints and returns the
  // highest index.
  long FindPar(const std::string& name) const;
  long FindPar(const float* value) const;
  // Appends a new copy (owned when the object owns its parameters); clicks
  // the parameter-list clock.
  void AddPar(const RefinablePar& par);
  // Appends the pointer itself (shared); clicks the parameter-list clock.
  void AddPar(RefinablePar* par);
  // Appends every parameter pointer of obj (one click each).
  void AddPar(RefinableObj& obj);
  // Takes the pointer out, deletes nothing, clicks. Absent: VarnexException.
  void RemovePar(RefinablePar* par);
  // Deletes owned parameters, empties the list, drops the saved sets,
  // refined count back to -1, clicks.
  void ResetParList();
  // Rebuilds the indices of the parameters that are used and not fixed.
  void PrepareForRefinement();
  long GetNbRefinedPar() const;  // -1 before the first PrepareForRefinement
  RefinablePar& GetRefinedPar(long i);
  const RefinablePar& GetRefinedPar(long i) const;
  void SetOwnsPars(bool owns);
  const RefinableObjClock& GetParListClock() const;

  // ---- restraints (not owned)
  void AddRestraint(Restraint* restraint);
  // Absent: a message on standard output, nothing else.
  void RemoveRestraint(Restraint* restraint);

  // ---- sub-objects and clients
  // By convention the caller also calls obj.RegisterClient(*this).
  void AddSubRefObj(RefinableObj& obj);
  void RemoveSubRefObj(RefinableObj& obj);
  ObjRegistry<RefinableObj>& GetSubRefObjRegistry();
  const ObjRegistry<RefinableObj>& GetSubRefObjRegistry() const;
  // Called on each living client when obj (which it may hold as a
  // sub-object) is being destroyed, after obj has left its sub-objects; obj
  // is no longer usable, only its address. The base does nothing.
  virtual void SubObjectDestroyed(RefinableObj& obj);

  // ---- options (not owned)
  void AddOption(RefObjOpt* opt);
  int GetNbOption() const;
  RefObjOpt& GetOption(int i);              // traced; no bound check
  const RefObjOpt& GetOption(int i) const;  // no bound check

  // ---- saved parameter sets (values only, one per parameter, list order)
  // Saves the current values under the lowest free id (from 0).
  unsigned long CreateParamSet(const std::string& name = "");
  void SaveRefParSet(unsigned long id);
  // Used, free parameters get their saved values (clamped as by SetValue);
  // each one whose value changes clicks its clock, one that already holds
  // its saved value is left alone. Fixed and unused ones keep theirs, except
  // a used parameter that was fixed when the set was saved and that its
  // owner displaced since (RefinablePar::NoteDisplaced): it gets its saved
  // value back too. A parameter fixed after the save keeps its present value.
  void RestoreRefParSet(unsigned long id);
  // Set `to` takes the values of set `from` and the time they were saved,
  // so a restore of `to` treats displaced fixed parameters as one of `from`
  // would. Unknown ids: as FindParamSet.
  void CopyParamSet(unsigned long from, unsigned long to);
  const VeskVector<float>& GetParamSet(unsigned long id) const;
  VeskVector<float>& GetParamSet(unsigned long id);
  void ClearParamSet();
  // True when a saved set has this id (no message, nothing thrown).
  bool HasParamSet(unsigned long id) const;
  // An unknown id prints "RefinableObj::FindParamSet(long): Unknown saved
  // set !" and throws VarnexException.
  std::pair<VeskVector<float>, std::string>& FindParamSet(unsigned long id);
  const std::pair<VeskVector<float>, std::string>& FindParamSet(unsigned long id) const;

  // ---- operations by parameter kind, on this object and recursively on
  // its sub-objects (the root kind selects every parameter)
  void FixAllPars();
  void FreeAllPars();
  void SetIsFixed(const RefParType* type, bool fixed);
  void SetLimitsRelative(const RefParType* type, float lower, float upper);
  void SetGlobalOptStep(const RefParType* type, float step);

  // ---- optimisation state
  bool IsInOptimization() const;
  // Clears the random-move-done flag here and in every sub-object.
  void ClearRandomMoveDone();
  // Seeds the library generator from the clock, once per process (later
  // calls leave it running; a fixed test or DREL_SEED seed wins).
  void InitRandomSeedFromTime() const;

  // ---- GUI
  WXRefinableObj* GetWXObj() const;
  void WXDelete();
  void WXNotifyDelete();

 protected:
  std::string mName;
  std::vector<RefinablePar*> mvpRefPar;
  std::vector<Restraint*> mvpRestraint;
  std::map<unsigned long, std::pair<VeskVector<float>, std::string>> mvpSavedValuesSet;
  // When each saved set was last saved (same ids).
  std::map<unsigned long, RefinableObjClock> mSavedSetClock;
  long mNbRefParNotFixed;
  VeskVector<long> mRefparNotFixedIndex;
  bool mIsInOptimization;
  ObjRegistry<RefinableObj> mSubObjRegistry;
  mutable ObjRegistry<RefinableObj> mClientObjRegistry;
  ObjRegistry<RefObjOpt> mOptionRegistry;
  bool mDeleteRefParInDestructor;
  RefinableObjClock mRefParListClock;
  bool mRandomMoveIsDone;
  mutable VeskVector<float> mLSQDeriv;
  // The panel; derived classes whose WXCreate makes a panel of their own
  // store it here.
  WXRefinableObj* mpWXRefinableObj;

 private:
  bool mIsInGlobalRegistry;
};

// ---- "Par" children of model elements, found through the values the
// parameters govern and written under the element's own names
// Writes, each on a line of its own at `indent`, the "Par" element of the
// parameter of obj governing values[k], under names[k]; a value that no
// parameter governs is left out.
void XMLOutputParsByValue(std::ostream& os, const RefinableObj& obj, const float* const* values,
                          const char* const* names, int n, int indent);
// For a "Par" tag whose "Name" is names[k]: the parameter of obj governing
// values[k] reads the element, and the result is true. False, with nothing
// read, for another name or a value that no parameter governs.
bool XMLInputParByValue(std::istream& is, const XMLVeskTag& tag, RefinableObj& obj,
                        float* const* values, const char* const* names, int n);

// For an "Option" tag: the option of obj its "Name" attribute names, or
// null for a tag without "Name". A name obj has no option for is an
// XMLInputError naming `owner`.
RefObjOpt* XMLOptionByName(RefinableObj& obj, const XMLVeskTag& tag, const std::string& owner);

// ---- the two process-wide registries (construct-on-first-use, so they
// exist whatever the order of static initialisation)
ObjRegistry<RefinableObj>& GlobalRefinableObjRegistry();     // "Global RefinableObj registry"
ObjRegistry<RefinableObj>& GlobalTopRefinableObjRegistry();  // "Global Top RefinableObj registry"

// ---- recursive clock and registry helpers (the optimiser uses them)
// Raises clock to the newest of the registry's clock and, recursively, of
// every listed object's sub-object registry.
void MaxRegistryClockRecursive(const ObjRegistry<RefinableObj>& registry, RefinableObjClock& clock);
// Raises clock to the newest parameter-list clock of the listed objects and
// of their sub-objects, recursively.
void MaxRefParListClockRecursive(const ObjRegistry<RefinableObj>& registry,
                                 RefinableObjClock& clock);
// Registers obj, then its sub-objects recursively (depth first).
void RefObjRegisterRecursive(RefinableObj& obj, ObjRegistry<RefinableObj>& registry);

}  // namespace Varnex

// The registries under the names the rest of the code base uses.
#define gGlobalRefinableObjRegistry (::Varnex::GlobalRefinableObjRegistry())
#define gGlobalTopRefinableObjRegistry (::Varnex::GlobalTopRefinableObjRegistry())

#endif
