#include "app/BatchReport.h"

#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>

#include "core/GlobalOptimObj.h"
#include "diffraction/DiffractionDataSingleCrystal.h"
#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"

namespace Varnex {

namespace {

constexpr float kRadToDeg = static_cast<float>(180.0 / 3.14159265358979323846);

// Calls f for every powder pattern and every single-crystal data set that
// the object refines (directly or as a sub-object), in list order.
template <class Pattern, class SingleCrystal>
void ForEachDataSet(const OptimizationObj& obj, Pattern pattern, SingleCrystal singleCrystal) {
  const ObjRegistry<RefinableObj>& list = obj.GetRecursiveRefObjRegistry();
  for (int i = 0; i < list.GetNb(); ++i) {
    RefinableObj& o = const_cast<RefinableObj&>(list.GetObj(i));
    if (auto* p = dynamic_cast<PowderPattern*>(&o)) pattern(*p);
    if (auto* d = dynamic_cast<DiffractionDataSingleCrystal*>(&o)) singleCrystal(*d);
  }
}

bool InExcludedRegion(const PowderPattern& p, float twoTheta) {
  const VeskVector<float>& min = p.GetExcludedRegionMin2Theta();
  const VeskVector<float>& max = p.GetExcludedRegionMax2Theta();
  for (long r = 0; r < min.size() && r < max.size(); ++r)
    if (twoTheta >= min(r) && twoTheta <= max(r)) return true;
  return false;
}

// A crystal phase of the pattern without reflection in its range gets a
// warning; true when there is one. The phases are prepared first, as the
// run prepares them, and their reflection lists then tell.
bool WarnAboutEmptyPhases(PowderPattern& p, std::ostream& err) {
  p.Prepare();
  bool empty = false;
  for (int i = 0; i < p.GetNbPowderPatternComponent(); ++i) {
    const auto* phase = dynamic_cast<const PowderPatternDiffraction*>(&p.GetPowderPatternComponent(i));
    if (phase == nullptr || phase->GetNbRefl() > 0) continue;
    empty = true;
    err << "Drel: warning: phase \"" << phase->GetName() << "\" has no reflection between "
        << p.Get2ThetaMin() * kRadToDeg << " and " << p.Get2ThetaMax() * kRadToDeg
        << " degrees: it adds nothing to the pattern \"" << p.GetName() << "\"" << std::endl;
  }
  return empty;
}

// True when no observed point of the pattern enters its cost: no points,
// none of positive weight, or every one beyond the cut-off or in an
// excluded region.
bool HasNoObservedPoint(const PowderPattern& p) {
  return p.GetNbPoints() == 0 || p.GetPowderPatternObs().size() == 0;
}

bool UsesNoObservedPoint(PowderPattern& p) {
  const VeskVector<float>& weight = p.GetPowderPatternWeight();
  p.GetChi2();  // brings the number of points below the cut-off up to date
  const long used = std::min(static_cast<long>(p.GetNbPointUsed()), weight.size());
  for (long i = 0; i < used; ++i)
    if (weight(i) > 0 && !InExcludedRegion(p, p.Get2ThetaMin() + static_cast<float>(i) * p.Get2ThetaStep()))
      return false;
  return true;
}

bool UsesNoObservedReflection(const DiffractionDataSingleCrystal& d) {
  const VeskVector<float>& weight = d.GetWeight();
  if (d.GetIobs().size() == 0) return true;
  const long used = std::min(d.GetNbReflBelowMaxSinThetaOvLambda(), weight.size());
  for (long i = 0; i < used; ++i)
    if (weight(i) > 0) return false;
  return true;
}

void WarnNoObservedPoint(const RefinableObj& data, std::ostream& err) {
  err << "Drel: warning: data set \"" << data.GetName()
      << "\" has no observed point that enters the cost: it fits nothing" << std::endl;
}

void WarnAboutDataSets(const OptimizationObj& obj, std::ostream& err) {
  ForEachDataSet(
      obj,
      [&err](PowderPattern& p) {
        // An empty grid has no reflection either; and the pattern cannot be
        // computed while a phase has none.
        if (HasNoObservedPoint(p) || (!WarnAboutEmptyPhases(p, err) && UsesNoObservedPoint(p)))
          WarnNoObservedPoint(p, err);
      },
      [&err](DiffractionDataSingleCrystal& d) {
        if (UsesNoObservedReflection(d)) WarnNoObservedPoint(d, err);
      });
}

long NbRefinedPar(OptimizationObj& obj) {
  obj.PrepareRefParList();
  return obj.GetRefParList().GetNbRefinedPar();
}

std::string Number(float value, int digits) {
  std::ostringstream s;
  s << std::setprecision(digits) << value;
  return s.str();
}

}  // namespace

bool CheckSomethingToFit(std::ostream& err) {
  const int nb = gOptimizationObjRegistry.GetNb();
  if (nb == 0) {
    err << "Drel: nothing to optimise: no optimisation object was loaded (give a file that holds "
           "one with -i, or run with -n 0 to load and save only)"
        << std::endl;
    return false;
  }
  std::vector<OptimizationObj*> idle;
  for (int i = 0; i < nb; ++i) {
    OptimizationObj& obj = gOptimizationObjRegistry.GetObj(i);
    if (NbRefinedPar(obj) <= 0) idle.push_back(&obj);
  }
  if (static_cast<int>(idle.size()) == nb) {
    err << "Drel: nothing to optimise: no optimisation object refines a parameter (";
    for (std::size_t i = 0; i < idle.size(); ++i)
      err << (i > 0 ? ", " : "") << "\"" << idle[i]->GetName() << "\"";
    err << "); add the objects to refine, or free some of their parameters" << std::endl;
    return false;
  }
  for (const OptimizationObj* obj : idle)
    err << "Drel: warning: \"" << obj->GetName() << "\" refines no parameter" << std::endl;
  for (int i = 0; i < nb; ++i) WarnAboutDataSets(gOptimizationObjRegistry.GetObj(i), err);
  return true;
}

void WriteClosingLines(const std::vector<OptimizationRunRecord>& records, std::ostream& out,
                       std::ostream& err) {
  for (const OptimizationRunRecord& r : records)
    if (r.nbTrial <= 0)
      err << "Drel: warning: \"" << r.object->GetName()
          << "\" got no trial: the objects before it spent the whole budget (-n)" << std::endl;
  for (const OptimizationRunRecord& r : records) {
    OptimizationObj& obj = *r.object;
    // Outside the run every object scores exactly.
    const float saved = obj.GetLogLikelihood();
    std::ostringstream line;
    line << obj.GetName() << ": ";
    if (r.nbTrial > 0)
      line << r.nbTrial << " trials, best " << Number(r.bestRunCost, 6)
           << " during the run (fast approximations), ";
    else
      line << "no trial, ";
    line << Number(saved, 6) << " saved";
    ForEachDataSet(
        obj,
        [&line](PowderPattern& p) {
          line << "; " << p.GetName() << ": Rwp " << Number(p.GetRw(), 4) << ", chi^2 " << Number(p.GetChi2(), 6);
        },
        [&line](DiffractionDataSingleCrystal& d) {
          line << "; " << d.GetName() << ": Rw " << Number(d.Rw(), 4) << ", chi^2 " << Number(d.Chi2(), 6);
        });
    out << line.str() << std::endl;
  }
}

}  // namespace Varnex
