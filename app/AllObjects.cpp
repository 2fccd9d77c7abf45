// Kept apart from the command line so that the small programs that load and
// inspect files can link it without the program's GUI start.
#include "app/DrelApp.h"
#include "diffraction/DiffractionDataSingleCrystal.h"
#include "diffraction/PowderPattern.h"
#include "model/Crystal.h"
#include "optim/GlobalOptimObj.h"

namespace Varnex {

namespace {
template <class T>
void DeleteNewestFirst(ObjRegistry<T>& registry) {
  // Each destructor takes its object out of the registry.
  while (registry.GetNb() > 0) delete &registry.GetObj(registry.GetNb() - 1);
}
}  // namespace

void DeleteAllObjects() {
  DeleteNewestFirst(gOptimizationObjRegistry);
  DeleteNewestFirst(gPowderPatternRegistry);
  DeleteNewestFirst(gDiffractionDataSingleCrystalRegistry);
  DeleteNewestFirst(gCrystalRegistry);
}

}  // namespace Varnex
