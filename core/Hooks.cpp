#include "core/Hooks.h"

namespace Varnex {

namespace {
// Constant-initialised, so it is valid before any static constructor runs.
std::atomic<SaveAllObjectsFunction> sSaveAllObjectsHook{nullptr};
}  // namespace

SaveAllObjectsFunction SetSaveAllObjectsHook(SaveAllObjectsFunction f) {
  return sSaveAllObjectsHook.exchange(f);
}

SaveAllObjectsFunction GetSaveAllObjectsHook() { return sSaveAllObjectsHook.load(); }

}  // namespace Varnex
