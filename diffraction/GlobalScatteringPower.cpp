#include "diffraction/GlobalScatteringPower.h"

#include <cmath>
#include <string>

#include "core/Trace.h"
#include "core/VarnexException.h"
#include "diffraction/ScatteringData.h"
#include "model/Crystal.h"
#include "model/ZScatterer.h"

namespace Varnex {

namespace {
constexpr double kPi = 3.14159265358979323846;

// The data copy of one average: the reflections, limits and flags of the
// data set, computed from the temporary crystal at the data set's radiation
// (shared, not copied). It enters no registry. Its global B is 0: the data
// set applies its own to the whole F, so the average must not hold it too.
class AveragingData : public ScatteringData {
 public:
  explicit AveragingData(const ScatteringData& data)
      : RefinableObj(true), ScatteringData(data), mpRadiation(&data.GetRadiation()) {
    mGlobalBiso = 0.0f;
  }
  AveragingData(const AveragingData& old)
      : RefinableObj(true), ScatteringData(old), mpRadiation(old.mpRadiation) {}
  AveragingData* CreateCopy() const override { return new AveragingData(*this); }
  const Radiation& GetRadiation() const override { return *mpRadiation; }

 private:
  const Radiation* mpRadiation;
};

// Lends the private copy to the temporary crystal, and takes it back before
// that crystal goes (also when the average throws): the copy stays the
// power's and points again to the crystal it was copied from.
class LentScatterer {
 public:
  LentScatterer(ZScatterer& scatterer, Crystal& borrower)
      : mScatterer(scatterer), mHome(scatterer.GetCrystal()), mBorrower(borrower) {
    mBorrower.AddScatterer(&mScatterer);
  }
  ~LentScatterer() {
    mBorrower.DetachScatterer(&mScatterer);
    mScatterer.SetCrystal(mHome);
    // Coordinates cached in the borrower's frame are not reused.
    mScatterer.GetClockScatterer().Click();
  }
  LentScatterer(const LentScatterer&) = delete;
  LentScatterer& operator=(const LentScatterer&) = delete;

 private:
  ZScatterer& mScatterer;
  Crystal& mHome;
  Crystal& mBorrower;
};

ScatteringPower* MakeGlobalScatteringPower(const ZScatterer& scatterer) {
  return new GlobalScatteringPower(scatterer);
}
}  // namespace

void InstallGlobalScatteringPower() {
  ZScatterer::SetGlobalScatteringPowerFactory(&MakeGlobalScatteringPower);
}

GlobalScatteringPower::GlobalScatteringPower(const ZScatterer& scatterer)
    : RefinableObj(), ScatteringPower(), mpZScatterer(nullptr) {
  DebugMessage(5, "GlobalScatteringPower::GlobalScatteringPower():" << scatterer.GetName());
  Init(scatterer);
}

GlobalScatteringPower::~GlobalScatteringPower() {
  DebugMessage(5, "GlobalScatteringPower::~GlobalScatteringPower():" << mName);
  delete mpZScatterer;
}

void GlobalScatteringPower::Init(const ZScatterer& scatterer) {
  DebugEnter(5, "GlobalScatteringPower::Init():" << scatterer.GetName());
  SetName(scatterer.GetName() + "_Global");
  delete mpZScatterer;
  mpZScatterer = nullptr;
  ZScatterer* copy = new ZScatterer(scatterer);
  copy->SetUseGlobalScatteringPower(false);
  copy->SetName(scatterer.GetName() + "_GlobalCopy");
  // The crystal applies the group's occupancy to the single component.
  copy->SetOccupancy(1.0f);
  mpZScatterer = copy;
  mDynPopCorrIndex = 0;
  const ScatteringComponentList& list = copy->GetScatteringComponentList();
  for (long i = 0; i < list.GetNbComponent(); ++i)
    if (list(i).mpScattPow != nullptr) mDynPopCorrIndex += list(i).mpScattPow->GetDynPopCorrIndex();
  mClock.Click();
  DebugExit(5, "GlobalScatteringPower::Init():" << mName);
}

VeskVector<float> GlobalScatteringPower::GetScatteringFactor(const ReflectionView& view,
                                                             int) const {
  DebugEnter(4, "GlobalScatteringPower::GetScatteringFactor():" << mName);
  // The average is computed on a copy of the calling data set itself.
  const ScatteringData& data = *view.data;
  const Crystal* dataCrystal = data.GetCrystal();
  if (dataCrystal == nullptr)
    ThrowVarnexException("GlobalScatteringPower::GetScatteringFactor(): ", mName,
                         ": the data set ", data.GetName(), " has no crystal");
  VeskVector<float> result(data.GetNbRefl());
  result = 0.0f;
  {
    // Only this thread's trace: the user's level and other threads stay.
    TraceSilencer silence;
    Crystal crystal(dataCrystal->LatticePar(0), dataCrystal->LatticePar(1),
                    dataCrystal->LatticePar(2), dataCrystal->LatticePar(3),
                    dataCrystal->LatticePar(4), dataCrystal->LatticePar(5), "P1",
                    Crystal::InternalUse{});
    crystal.SetUseDynPopCorr(Crystal::kChoiceNo);
    const LentScatterer lent(*mpZScatterer, crystal);
    AveragingData copy(data);
    copy.SetCrystal(crystal);
    copy.SetName("GlobalScatteringPowerData!");
    const long nb = result.size();
    float* sum = result.data();
    float norm = 0.0f;
    const float step = static_cast<float>(kPi / 8);
    for (int i = -4; i <= 4; ++i) {
      mpZScatterer->SetChi(i * step);
      for (int j = -4; j <= 4; ++j) {
        const float phi = j * step;
        mpZScatterer->SetPhi(phi);
        // Phi is the middle rotation: cos(Phi) is the area of its latitude.
        const float weight = std::cos(phi);
        for (int k = -4; k <= 4; ++k) {
          mpZScatterer->SetPsi(k * step);
          const float* re = copy.GetFhklCalcReal().data();
          const float* im = copy.GetFhklCalcImag().data();
          for (long r = 0; r < nb; ++r) sum[r] += weight * std::sqrt(re[r] * re[r] + im[r] * im[r]);
          norm += weight;
        }
      }
    }
    result /= norm;
  }
  DebugExit(4, "GlobalScatteringPower::GetScatteringFactor():" << mName);
  return result;
}

float GlobalScatteringPower::GetForwardScatteringFactor(int radiationType) const {
  const ScatteringComponentList& list = mpZScatterer->GetScatteringComponentList();
  float sum = 0.0f;
  for (long i = 0; i < list.GetNbComponent(); ++i)
    if (list(i).mpScattPow != nullptr)
      sum += list(i).mpScattPow->GetForwardScatteringFactor(radiationType);
  return sum;
}

VeskVector<float> GlobalScatteringPower::GetTemperatureFactor(const ReflectionView& view,
                                                              int) const {
  VeskVector<float> t(view.nbRefl);
  t = 1.0f;
  return t;
}

namespace {
VeskMatrix<float> ZeroTerm() {
  VeskMatrix<float> m(1, 1);
  m(0, 0) = 0.0f;
  return m;
}
}  // namespace

VeskMatrix<float> GlobalScatteringPower::GetResonantScattFactReal(const ReflectionView&,
                                                                  int) const {
  return ZeroTerm();
}

VeskMatrix<float> GlobalScatteringPower::GetResonantScattFactImag(const ReflectionView&,
                                                                  int) const {
  return ZeroTerm();
}

float GlobalScatteringPower::GetRadius() const { return 3.0f; }

void GlobalScatteringPower::InitRefParList() {}

bool GlobalScatteringPower::ComputesFrom(const ScatteringPower& pow) const {
  return pow.IsUsedIn(mpZScatterer->GetScatteringComponentList());
}

}  // namespace Varnex
