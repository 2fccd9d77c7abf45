#ifndef DREL_APP_BATCHREPORT_H
#define DREL_APP_BATCHREPORT_H
// What a batch run tells its user before and after the optimisation: whether
// there is anything to fit, and what each optimisation object reached.
#include <iosfwd>
#include <vector>

#include "app/DrelApp.h"

namespace Varnex {

// Before a run with trials to spend. False, with the reason on `err`, when
// nothing can be fitted: no optimisation object, or none of them refines a
// parameter. Warnings on `err`, the run going on: an object that refines no
// parameter while others do, a data set with no observed point used, a
// crystal phase with no reflection in its pattern's range (the cost of
// anti-bump and restraints alone may still be what the user wants).
bool CheckSomethingToFit(std::ostream& err);

// After the run: a warning on `err` for each object that got no trial (the
// objects before it spent the budget), then one line per object on `out`:
// its trials, the best cost in the run's own scoring, the saved structure's
// cost scored exactly, and each of its data sets' Rwp (Rw for single-crystal
// data) and chi^2.
void WriteClosingLines(const std::vector<OptimizationRunRecord>& records, std::ostream& out,
                       std::ostream& err);

}  // namespace Varnex

#endif
