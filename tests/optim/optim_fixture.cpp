/*
 * Implements test objects whose cost and minimum are known in closed form, so that an optimiser's
 * result can be judged exactly. The constructors register parameters that point at the objects'
 * own value members; moves made through the parameters therefore change the numbers that Cost and
 * MaxDistanceFromMinimum read. The likelihood and move overrides add counters around the plain
 * computation, and the save-hook guard swaps a global function for the length of a scope.
 */
#include "optim_fixture.h"


#include <cmath>
#include <cstdlib>

#include "core/Random.h"
#include "core/RefParType.h"

namespace DrelTest {

namespace {
constexpr double kTwoPi = 6.283185307179586;

// Shifts a difference by whole periods into [-0.5, 0.5): 0.9 - floor(1.4) gives -0.1.
double Wrap(double d) { return d - std::floor(d + 0.5); }
}  // namespace

TestCostObj::TestCostObj(const std::string& name, const std::vector<float>& limitedTargets,
                         const std::vector<float>& periodicTargets)
    : mX(limitedTargets.size(), 0.0f),
      mP(periodicTargets.size(), 0.0f),
      mXTarget(limitedTargets),
      mPTarget(periodicTargets) {
  SetName(name);
  // Start away from the minimum, in a local well.
  for (size_t i = 0; i < mX.size(); ++i) {
    // Stepping towards zero keeps the start inside [-5, 5] for a target in that range: 1 starts at
    // -2. Three is a whole number, so the cosine term is 0 and the starting cost is 9.
    mX[i] = mXTarget[i] > 0 ? mXTarget[i] - 3.0f : mXTarget[i] + 3.0f;
    // The parameter is given the element's address, so mX and mP must not be resized after this.
    AddPar(Varnex::RefinablePar(name + "_x" + std::to_string(i), &mX[i], -5, 5,
                                Varnex::gRefParTypeVarnex));
  }
  for (size_t j = 0; j < mP.size(); ++j) {
    // Takes the fractional part of target + 1/3, so 0.9 starts at about 0.233.
    mP[j] = static_cast<float>(mPTarget[j] + (1.0 / 3.0) - std::floor(mPTarget[j] + 1.0 / 3.0));
    AddPar(Varnex::RefinablePar(name + "_p" + std::to_string(j), &mP[j], 0, 1,
                                Varnex::gRefParTypeVarnex, Varnex::REFPAR_DERIV_STEP_ABSOLUTE,
                                false, false, true, true, 1.f, 1.f));
  }
}

TestCostObj::~TestCostObj() = default;

const std::string& TestCostObj::GetClassName() const {
  static const std::string name("TestCostObj");
  return name;
}

float TestCostObj::Cost() const {
  if (mFlatCost) return mFlatValue;
  double c = 0;
  for (size_t i = 0; i < mX.size(); ++i) {
    const double d = mX[i] - mXTarget[i];
    c += d * d + 2.0 * (1 - std::cos(kTwoPi * d));
  }
  for (size_t j = 0; j < mP.size(); ++j) {
    const double d = mP[j] - mPTarget[j];
    // A third of a period off, the first term is 1.5 and the second 0, hence a local well of cost
    // 1.5.
    c += (1 - std::cos(kTwoPi * d)) + 0.5 * (1 - std::cos(3 * kTwoPi * d));
  }
  return static_cast<float>(c);
}

float TestCostObj::GetLogLikelihood() const {
  ++mNbCostCalls;
  return Cost();
}

void TestCostObj::GlobalOptRandomMove(float amplitude, const Varnex::RefParType* type) {
  ++mNbMoves;
  // Runs after counting but before any value moves, so a hook that throws leaves the move counted
  // and the values as they were.
  if (mOnMove) mOnMove(*this);
  RefinableObj::GlobalOptRandomMove(amplitude, type);
}

float TestCostObj::MaxDistanceFromMinimum() const {
  double m = 0;
  for (size_t i = 0; i < mX.size(); ++i) m = std::max(m, std::fabs(double(mX[i]) - mXTarget[i]));
  for (size_t j = 0; j < mP.size(); ++j)
    m = std::max(m, std::fabs(Wrap(double(mP[j]) - mPTarget[j])));
  return static_cast<float>(m);
}

PlainObj::PlainObj(const std::string& name, float value) : mValue(value) {
  SetName(name);
  AddPar(Varnex::RefinablePar(name + "_v", &mValue, 0, 1, Varnex::gRefParTypeVarnex));
}

const std::string& PlainObj::GetClassName() const {
  static const std::string name("PlainObj");
  return name;
}

void FixSeed(unsigned seed) { Varnex::SetRandomSeed(seed); }

// Setting a hook returns the one it replaces, which the destructor puts back.
SaveHookGuard::SaveHookGuard(Varnex::SaveAllObjectsFunction f)
    : mOld(Varnex::SetSaveAllObjectsHook(f)) {}
SaveHookGuard::~SaveHookGuard() { Varnex::SetSaveAllObjectsHook(mOld); }

}  // namespace DrelTest
