#include "core/Trace.h"

namespace Varnex {

std::atomic<int> gDebugLevel{10};
// Constant-initialised to the same value as gDebugLevel, so the copy holds
// before any other module's static initialiser can trace.
std::atomic<int> gDebugLevelActive{10};
std::atomic<unsigned int> gDebugIndent{0};

void InitDebugLevels() { gDebugLevelActive = gDebugLevel.load(); }

namespace detail {

void DebugWriteIndent(std::ostream& os, unsigned int depth) {
  for (unsigned int i = 0; i < depth; ++i) os << "  ";
}

void DebugIndentIncrease() { gDebugIndent.fetch_add(1); }

unsigned int DebugIndentDecrease() {
  unsigned int cur = gDebugIndent.load();
  while (cur > 0 && !gDebugIndent.compare_exchange_weak(cur, cur - 1)) {
  }
  return cur > 0 ? cur - 1 : 0;
}

}  // namespace detail
}  // namespace Varnex
