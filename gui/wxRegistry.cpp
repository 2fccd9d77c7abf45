/*
 * Installs and removes the registry mirror hooks for a fixed list of object classes. Both
 * functions at the end go through AllMirrored, so adding a class to that one list covers its
 * installation and its removal together.
 */
#include "gui/wxRegistry.h"

#include "diffraction/DiffractionDataSingleCrystal.h"
#include "diffraction/PowderPattern.h"
#include "diffraction/TextureMarchDollase.h"
#include "model/Crystal.h"
#include "model/Scatterer.h"
#include "model/ScatteringPower.h"
#include "model/ZScatterer.h"
#include "optim/GlobalOptimObj.h"

namespace Varnex {

namespace {

template <class... T>
struct MirroredRegistries {
  // The comma fold calls the template once per listed type, from left to right.
  static void Install() { (InstallRegistryMirror<T>(), ...); }
  static void Remove() { (RemoveRegistryMirror<T>(), ...); }
};

using AllMirrored =
    MirroredRegistries<Crystal, PowderPattern, DiffractionDataSingleCrystal, OptimizationObj,
                       Scatterer, ScatteringPower, PowderPatternComponent, ZAtom,
                       TexturePhaseMarchDollase>;

}  // namespace

void InstallRegistryMirrors() { AllMirrored::Install(); }
void RemoveRegistryMirrors() { AllMirrored::Remove(); }

}  // namespace Varnex
