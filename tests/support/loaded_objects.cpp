/*
 * Lists, saves, loads and deletes what the global object registries hold. These functions keep no
 * state of their own: what one test leaves in the registries shows up in the next call of
 * TopLevelObjects or SavedText until DeleteAllObjects empties them.
 */
#include "support/loaded_objects.h"

#include <sstream>

#include "diffraction/DiffractionDataSingleCrystal.h"
#include "diffraction/PowderPattern.h"
#include "io/XMLVeskFile.h"
#include "model/Crystal.h"
#include "optim/GlobalOptimObj.h"

namespace DrelTest {

namespace {
// Relies on each destructor taking its object out of the registry: the count must fall with every
// delete, or the loop would not end.
template <class T>
void DeleteAll(Varnex::ObjRegistry<T>& registry) {
  while (registry.GetNb() > 0) delete &registry.GetObj(registry.GetNb() - 1);
}
}  // namespace

std::vector<const void*> TopLevelObjects() {
  std::vector<const void*> all;
  for (int i = 0; i < gCrystalRegistry.GetNb(); ++i) all.push_back(&gCrystalRegistry.GetObj(i));
  for (int i = 0; i < gDiffractionDataSingleCrystalRegistry.GetNb(); ++i)
    all.push_back(&gDiffractionDataSingleCrystalRegistry.GetObj(i));
  for (int i = 0; i < gPowderPatternRegistry.GetNb(); ++i) all.push_back(&gPowderPatternRegistry.GetObj(i));
  for (int i = 0; i < gPowderPatternComponentRegistry.GetNb(); ++i)
    all.push_back(&gPowderPatternComponentRegistry.GetObj(i));
  for (int i = 0; i < gOptimizationObjRegistry.GetNb(); ++i)
    all.push_back(&gOptimizationObjRegistry.GetObj(i));
  return all;
}

std::string WithoutDate(const std::string& text) {
  const std::size_t start = text.find("Date=\"");
  if (start == std::string::npos) return text;
  // The 6 skips Date=" itself, so the search finds the closing quote and both quotes stay in the
  // text. That quote must exist, as substr throws std::out_of_range when given npos.
  const std::size_t end = text.find('"', start + 6);
  return text.substr(0, start + 6) + text.substr(end);
}

std::string SavedText() {
  std::ostringstream os;
  Varnex::XMLVeskFileWriteGlobal(os);
  // Without the date, saves of the same objects made at different times can be compared as text.
  return WithoutDate(os.str());
}

void LoadText(const std::string& text, const std::string& name) {
  std::istringstream is(text);
  Varnex::XMLVeskFileLoadAllObject(is, name);
}

void DeleteAllObjects() {
  // Optimisation objects and patterns first: they refer to the others.
  DeleteAll(gOptimizationObjRegistry);
  DeleteAll(gPowderPatternRegistry);
  DeleteAll(gPowderPatternComponentRegistry);
  DeleteAll(gDiffractionDataSingleCrystalRegistry);
  DeleteAll(gCrystalRegistry);
}

}  // namespace DrelTest
