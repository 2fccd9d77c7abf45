#ifndef VARNEX_DIFFRACTION_SCATTERINGDATA_H
#define VARNEX_DIFFRACTION_SCATTERINGDATA_H
// A data set computed from one crystal: its reflection list (h, k, l), the
// per-reflection geometry (reciprocal orthonormal coordinates, sin(theta)/
// lambda, theta), multiplicities, the limit in sin(theta)/lambda that
// decides which reflections are used, and the calculated structure factors
// with their caches. The single-crystal data set and the crystal phase of a
// powder pattern derive from it; scattering powers compute their
// per-reflection factors from its accessors.
//
// Reflections are kept sorted by ascending sin(theta)/lambda once sorted;
// only the leading reflections up to the maximum sin(theta)/lambda are
// used, and every other entry of F is 0.
//
// Caches. Every derived vector keeps a clock and is recomputed on request
// only when an input's clock is newer. The getters are const and bring
// their result up to date first (the caches are mutable), so a scattering
// power never receives a vector shorter than GetNbRefl(). What recomputes
// what:
//  - wavelength, reflection list or lattice: the geometry, then the
//    scattering and temperature factors;
//  - a moved or re-weighted component (position, occupancy, occupancy
//    correction, power): the geometric structure factors;
//  - a power's clock (its B or coefficients): its scattering, resonant and
//    temperature factors, also in a trial that moves components as well;
//  - "Global Biso": only the final product;
//  - the fast-mode flag, the crystal or the ignore-f'' flag: everything.
//
// The structure-factor engine is in StructureFactors.cpp.
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "core/RefinableObj.h"
#include "core/VeskVector.h"
#include "diffraction/DiffractionParTypes.h"
#include "diffraction/Radiation.h"
#include "model/ScatteringPower.h"

namespace Varnex {

class Crystal;
class SpaceGroup;

// The fast structure factors' cos and sin over one turn, side by side (a
// cache line holds both values of eight entries): a phase is a 32-bit fraction of a
// turn that wraps by integer overflow, its top 13 bits the entry, and entry
// i holds the values at (i + 1/2) / 8192 of a turn. Filled once, by the
// first caller of InitHalvexTabulCosine, whatever the thread; read-only
// afterwards.
struct TabulCosSin {
  float c, s;
};
constexpr int kTabulCosSinBits = 13;
constexpr int kTabulCosSinSize = 1 << kTabulCosSinBits;
extern TabulCosSin gTabulCosSin[kTabulCosSinSize];
bool TabulCosineReady();
void InitHalvexTabulCosine();

class ScatteringData : virtual public RefinableObj {
 public:
  // No reflections, no crystal; adds the fixed parameter "Global Biso".
  ScatteringData();
  // Takes over the reflection list, the crystal pointer, the fast-mode and
  // ignore-f'' flags, the maximum sin(theta)/lambda, the multiplicities and
  // "Global Biso"; every cache starts empty. The copy is the crystal's
  // client and holds it as a sub-object, as the original does.
  ScatteringData(const ScatteringData& old);
  ~ScatteringData() override;

  // ---- virtual interface, in this order
  virtual ScatteringData* CreateCopy() const = 0;
  // The list becomes these reflections, in this order.
  virtual void SetHKL(const VeskVector<float>& h, const VeskVector<float>& k, const VeskVector<float>& l);
  // Every reflection with theta below maxTheta (radians), sorted, 000 and
  // systematic absences removed; with useMultiplicity, each group of
  // equivalent reflections (Friedel mates too when the group is
  // centrosymmetric or f'' is ignored) is one reflection and its size the
  // multiplicity. Needs a wavelength above 0.01 A and a crystal.
  virtual void GenHKLFullSpace(float maxTheta, bool useMultiplicity = false);
  virtual const Radiation& GetRadiation() const = 0;
  // Computes from this crystal from now on (not owned). The data set
  // becomes its client and holds it as a sub-object, so the optimiser
  // reaches its parameters; a crystal set before is released. When the
  // crystal is destroyed the data set is left without one.
  virtual void SetCrystal(Crystal& crystal);
  // Reflection tables (see StructureFactors.cpp for the columns).
  virtual void PrintFhklCalc(std::ostream& os) const;
  virtual void PrintFhklCalcDetail(std::ostream& os) const;
  // The first flag switches the tabulated sine and cosine; a change of it
  // makes every cached structure factor stale.
  void EnterOptimization(bool allowApproximations = false, bool enableRestraints = false) override;
  void LeaveOptimization() override;
  // The used count follows at the next GetNbReflBelowMaxSinThetaOvLambda.
  virtual void SetMaxSinThetaOvLambda(float max);

  // The radiation's: 0 neutron, 1 X-ray (a test data set may report 2,
  // electrons, to see that powers refuse it).
  virtual int GetRadiationType() const;
  // A copy of the radiation's wavelength vector; element 0 is the one used.
  virtual VeskVector<float> GetWavelength() const;

  // ---- reflections and geometry
  long GetNbRefl() const { return mNbRefl; }
  const VeskVector<float>& GetH() const { return mH; }
  const VeskVector<float>& GetK() const { return mK; }
  const VeskVector<float>& GetL() const { return mL; }
  const VeskVector<int>& GetMultiplicity() const { return mMultiplicity; }
  // These bring the geometry up to date first.
  const VeskVector<float>& GetReflX() const;
  const VeskVector<float>& GetReflY() const;
  const VeskVector<float>& GetReflZ() const;
  const VeskVector<float>& GetSinThetaOverLambda() const;
  const VeskVector<float>& GetTheta() const;
  const RefinableObjClock& GetClockTheta() const { return mClockTheta; }
  const RefinableObjClock& GetClockHKL() const { return mClockHKL; }
  float GetMaxSinThetaOvLambda() const { return mMaxSinThetaOvLambda; }
  // Number of leading reflections whose sin(theta)/lambda is not above the
  // maximum; only these enter the structure factors. Brought up to date on
  // each call (its clock is clicked when the number changes).
  long GetNbReflBelowMaxSinThetaOvLambda() const;
  const RefinableObjClock& GetClockNbReflBelowMaxSinThetaOvLambda() const { return mClockNbReflUsed; }
  // Drops the systematically absent reflections (order kept); returns the
  // former positions of the kept ones, padded with 0 to the former length.
  VeskVector<long> EliminateExtinctReflections();

  // ---- structure factors (each brings F up to date first)
  const VeskVector<float>& GetFhklCalcSq() const;
  const VeskVector<float>& GetFhklCalcReal() const;
  const VeskVector<float>& GetFhklCalcImag() const;
  // Variance of F from the powers' positional errors; empty when no power
  // has one.
  const VeskVector<float>& GetFhklCalcVariance() const;
  const RefinableObjClock& GetClockStructFactor() const { return mClockStructFactor; }
  void CalcStructFactor() const;

  // ---- crystal and options
  // Null when no crystal is set (or the one set was destroyed).
  const Crystal* GetCrystal() const { return mpCrystal; }
  Crystal* GetCrystal() { return mpCrystal; }
  // Ignore f''; Friedel mates then count as equivalent when grouping.
  // Setting it makes every cached structure factor stale.
  void SetIgnoreImagScattFact(bool ignore);
  bool GetIgnoreImagScattFact() const { return mIgnoreImagScattFact; }
  bool IsUsingFastFunctions() const { return mUseFastFunctions; }

  // The crystal tells its clients when it goes.
  void SubObjectDestroyed(RefinableObj& obj) override;

 protected:
  // Integer indices, 2 pi h, the expected intensity factors (1 each without
  // a crystal) and room for F; clicks the reflection-list clock.
  virtual void PrepareHKLarrays();
  // Sorts by sin(theta)/lambda, drops 000 and, with maxTheta > 0, every
  // reflection at or beyond it; returns for each kept reflection its former
  // position.
  virtual VeskVector<long> SortReflectionByTheta(float maxTheta = -1.0f);
  // Decides which factors must be recomputed (StructureFactors.cpp).
  virtual void PrepareCalcStructFactor() const;
  // Reciprocal coordinates, sin(theta)/lambda and theta, when the
  // wavelength, the list or the lattice changed.
  virtual void CalcSinThetaLambda() const;
  // f' and f'' of each used power.
  virtual void GetResonantScattFactor() const;

  void CalcScattFactor() const;
  void CalcTemperatureFactor() const;
  void CalcGlobalTemperatureFactor() const;
  void CalcLuzzatiFactor() const;
  void CalcStructFactVariance() const;
  // Sum over the space-group operations of occupancy x correction x
  // exp(2 pi i h.r), per used power, for the used reflections (0 past
  // them), the centring and the inversion factored out.
  //
  // Accuracy (single precision, positions wrapped into the cell first),
  // for every reflection, with S = sum over components j of
  // n_ops |o_j c_j f_j| (f_j the scattering factor of j's power including
  // f' and f'', and the temperature factor):
  //  - exact mode: |dF| <= 1e-5 S, for |h| + |k| + |l| up to about 30;
  //  - fast mode (phases as 32-bit fractions of a turn, tabulated sine and
  //    cosine): each term's phase errs by at most half a table entry,
  //    pi / 8192 = 3.9e-4, whatever h, k and l, so |dF| <= 4e-4 S; on the
  //    test structures the largest error of |F| is below 1e-3 of the
  //    largest |F|, and R(F) = sum | |F| - |F_exact| | / sum |F_exact|
  //    <= 5e-3.
  void GeomStructFactor(const ScatteringComponentList& components, const SpaceGroup& spaceGroup,
                        const VeskVector<int>& componentPowerIndex, std::vector<VeskVector<float>>& realGeomSF,
                        std::vector<VeskVector<float>>& imagGeomSF, bool useFastFunctions) const;

  // Number of reflections; every per-reflection vector has this many.
  long mNbRefl;
  VeskVector<float> mH, mK, mL;
  VeskVector<int> mIntH, mIntK, mIntL;
  VeskVector<float> mH2Pi, mK2Pi, mL2Pi;
  mutable VeskVector<float> mX, mY, mZ;
  VeskVector<int> mMultiplicity;
  // Number of rotations that leave each reflection unchanged.
  VeskVector<int> mExpectedIntensityFactor;
  mutable VeskVector<float> mFhklCalcReal, mFhklCalcImag, mFhklCalcSq;
  Crystal* mpCrystal;
  float mGlobalBiso;
  mutable VeskVector<float> mGlobalTemperatureFactor;
  bool mUseFastFunctions;
  mutable VeskVector<float> mSinThetaLambda;
  mutable VeskVector<float> mTheta;
  // f' and f'' per used power, in compact order.
  mutable VeskVector<float> mFprime, mFsecond;
  // Per used power, in compact order: temperature and scattering (f0 + f')
  // factors, real and imaginary geometric structure factors.
  mutable std::vector<VeskVector<float>> mvTemperatureFactor, mvScatteringFactor, mvRealGeomSF, mvImagGeomSF;

  RefinableObjClock mClockHKL;
  mutable RefinableObjClock mClockStructFactor;
  mutable RefinableObjClock mClockStructFactorSq;
  mutable RefinableObjClock mClockTheta;
  mutable RefinableObjClock mClockScattFactor;
  mutable RefinableObjClock mClockScattFactorResonant;
  mutable RefinableObjClock mClockGeomStructFact;
  mutable RefinableObjClock mClockThermicFact;
  RefinableObjClock mClockGlobalBiso;
  mutable RefinableObjClock mClockGlobalTemperatureFact;

  // The crystal's component list seen by the last preparation (not owned).
  mutable const ScatteringComponentList* mpScattCompList;
  // Power id -> compact index (0 for ids no component uses), compact index
  // -> power id, and the powers themselves in compact order.
  mutable VeskVector<int> mScatteringPowerIndex;
  mutable VeskVector<int> mScatteringPowerIndex2;
  mutable std::vector<const ScatteringPower*> mvpScatteringPower;
  mutable int mNbScatteringPower;
  mutable ScatteringComponentList mLastScattCompList;
  mutable bool mAnomalousNeedRecalc, mThermicNeedRecalc, mScattFactNeedRecalc, mGeomFhklCalcNeedRecalc,
      mFhklCalcNeedRecalc;
  bool mIgnoreImagScattFact;
  float mMaxSinThetaOvLambda;
  mutable long mNbReflUsed;
  mutable RefinableObjClock mClockNbReflUsed;
  // Luzzati factors per used power (empty for a power without positional
  // error) and the variance of F.
  mutable std::vector<VeskVector<float>> mLuzzatiFactor;
  mutable VeskVector<float> mFhklCalcVariance;
  mutable RefinableObjClock mClockLuzzatiFactor, mClockFhklCalcVariance;

 private:
  // The compact power index of the list's powers; when the set of powers
  // differs from the one held, every factor is stale.
  void RebuildPowerIndex(const ScatteringComponentList& list) const;
  // "Global Biso", for both constructors.
  void InitGlobalBiso();
  // Leaves the crystal set before, if any.
  void ReleaseCrystal();

  // Working storage of the geometric sums, kept from call to call.
  struct GeomComponent {
    float x, y, z, weight;
    int power;
  };
  mutable std::vector<GeomComponent> mvGeomComponent;
  mutable std::vector<float> mvGeomSymmetrics;
  mutable std::vector<std::uint32_t> mvGeomFixedSymmetrics;  // fast mode: fractions of 2^32
  mutable VeskVector<int> mComponentPowerIndex;
  // Working storage of the power index, rebuilt when the powers change.
  mutable std::vector<const ScatteringPower*> mvIndexById, mvIndexPowers;
  mutable VeskVector<int> mIndexScratch, mIndex2Scratch;
  mutable VeskVector<float> mCentringFactor;
};

}  // namespace Varnex

#endif
