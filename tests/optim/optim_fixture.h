#ifndef DREL_TESTS_OPTIM_FIXTURE_H
#define DREL_TESTS_OPTIM_FIXTURE_H
// Small refinable objects with a known cost for the optimiser's tests.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/RefinableObj.h"
#include "optim/GlobalOptimObj.h"
#include "support/work_folder.h"

namespace DrelTest {

// A cost with many local minima and one global minimum of 0:
//  - limited parameters x_i in [-5, 5]: (x - c)^2 + 2 (1 - cos(2 pi (x - c))),
//    local minima near every integer offset from c;
//  - periodic parameters p_j (period 1): 1 - cos(2 pi (p - q))
//    + 0.5 (1 - cos(6 pi (p - q))), local minima near q +- 1/3.
// Counts its cost evaluations and random moves; an optional hook runs inside
// each random move (nested runs, thrown errors, stop requests).
class TestCostObj : public Varnex::RefinableObj {
 public:
  TestCostObj(const std::string& name, const std::vector<float>& limitedTargets,
              const std::vector<float>& periodicTargets);
  ~TestCostObj() override;

  const std::string& GetClassName() const override;
  float GetLogLikelihood() const override;
  void GlobalOptRandomMove(float amplitude, const Varnex::RefParType* type) override;

  // The cost of the current values, computed without counting.
  float Cost() const;
  // Distance of every value from its target (periodic ones wrapped).
  float MaxDistanceFromMinimum() const;

  std::vector<float> mX, mP;
  std::vector<float> mXTarget, mPTarget;
  mutable long mNbCostCalls = 0;
  long mNbMoves = 0;
  // Called at the start of each random move.
  std::function<void(TestCostObj&)> mOnMove;
  // Makes the cost a constant (for budget and flag tests).
  bool mFlatCost = false;
  float mFlatValue = 1.0f;
};

// A refinable object with one limited parameter and no cost of its own.
class PlainObj : public Varnex::RefinableObj {
 public:
  explicit PlainObj(const std::string& name, float value = 0.5f);
  const std::string& GetClassName() const override;
  float mValue;
};

// Runs the optimiser's trace off and leaves the random seed fixed.
void FixSeed(unsigned seed = 12345);

// Restores the save-all hook on scope exit.
class SaveHookGuard {
 public:
  explicit SaveHookGuard(Varnex::SaveAllObjectsFunction f);
  ~SaveHookGuard();

 private:
  Varnex::SaveAllObjectsFunction mOld;
};

// Runs a test in a fresh temporary folder, restoring the working folder after.
class TempDir : public WorkFolder {
 public:
  TempDir() : WorkFolder("drel-optim") {}
};

}  // namespace DrelTest

#endif
