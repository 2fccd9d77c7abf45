#ifndef VARNEX_CORE_REFPARTYPE_H
#define VARNEX_CORE_REFPARTYPE_H
// Parameter kinds and change clocks.
//
// RefParType: one node of the process-wide tree of parameter kinds. Fixing,
// limiting or moving "every parameter of kind K" selects the parameters whose
// kind is K or lies below K. Nodes are made once and never destroyed; two
// kinds are the same only if they are the same node.
//
// RefinableObjClock: a change stamp drawn from one process-wide counter.
// Every change of an input clicks its clock; a cached result keeps the clock
// of its last computation and is recomputed when an input's clock is newer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Trace.h"

namespace Varnex {

class RefParType {
 public:
  // The root form (no parent).
  explicit RefParType(const std::string& name);
  // A node under `parent`, which must already exist.
  RefParType(const RefParType* parent, const std::string& name);

  // True if this node is `type` or has it among its ancestors (false for a
  // null `type`). Answered from the depth and ancestor chain recorded when
  // the node was made, without walking the tree (traced at level 1).
  bool IsDescendantFromOrSameAs(const RefParType* type) const {
    if (gDebugLevelActive.load(std::memory_order_relaxed) <= 1) return TracedIsDescendant(type);
    return type != nullptr && type->GetDepth() < mChain.size() && mChain[type->GetDepth()] == type;
  }

  const std::string& GetName() const { return mName; }
  const RefParType* GetParent() const { return mpParent; }
  // 0 for a root, parent's depth + 1 otherwise.
  std::size_t GetDepth() const { return mChain.size() - 1; }

 private:
  // The same answer, with the trace lines.
  bool TracedIsDescendant(const RefParType* type) const;

  const RefParType* mpParent;
  const std::string mName;
  // The root first, this node last: mChain[d] is the ancestor at depth d.
  // Fixed when the node is made (its parent exists and never changes).
  std::vector<const RefParType*> mChain;
};

// The root of the tree, named "Varnex++"; selecting by it selects every
// parameter. Made on first use, so it exists whatever the order in which the
// modules' static initialisers run.
RefParType* GetRefParTypeVarnex();

// A name that reads like a global `RefParType*` but reaches its node through
// a construct-on-first-use accessor, so it can be used from any static
// initialiser. Modules that define their own kinds may use it the same way:
//   RefParType* GetRefParTypeCrystal();
//   inline constexpr RefParTypeRef<&GetRefParTypeCrystal> gRefParTypeCrystal{};
template <RefParType* (*Get)()>
struct RefParTypeRef {
  operator RefParType*() const { return Get(); }
  RefParType* operator->() const { return Get(); }
  RefParType& operator*() const { return *Get(); }
};

inline constexpr RefParTypeRef<&GetRefParTypeVarnex> gRefParTypeVarnex{};

// ---------------------------------------------------------------------------
// The process-wide change counter; only RefinableObjClock::Click changes it.
extern std::atomic<std::uint64_t> gRefinableObjClockCounter;

class RefinableObjClock {
 public:
  // Stamp 0: never clicked, older than every clicked clock.
  RefinableObjClock() : mStamp(0) {}

  // Takes the next value of the global counter (one atomic step, so two
  // clicks never share a stamp, whichever thread makes them).
  void Click() {
    DebugEnter(0, "RefinableObjClock::Click()");
    mStamp = gRefinableObjClockCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    DebugExit(0, "RefinableObjClock::Click():" << mStamp);
  }
  // Back to 0, which forces every result that compares with it to recompute.
  void Reset() { mStamp = 0; }

  // Older (smaller stamp) than `rhs`.
  bool operator<(const RefinableObjClock& rhs) const { return mStamp < rhs.mStamp; }
  // Newer (larger stamp) than `rhs`.
  bool operator>(const RefinableObjClock& rhs) const { return mStamp > rhs.mStamp; }

  std::uint64_t GetStamp() const { return mStamp; }

 private:
  std::uint64_t mStamp;
};

}  // namespace Varnex

#endif
