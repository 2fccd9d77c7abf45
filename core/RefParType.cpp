#include "core/RefParType.h"

namespace Varnex {

std::atomic<std::uint64_t> gRefinableObjClockCounter{0};

RefParType::RefParType(const std::string& name) : mpParent(nullptr), mName(name), mChain{this} {}

RefParType::RefParType(const RefParType* parent, const std::string& name)
    : mpParent(parent), mName(name) {
  if (parent != nullptr) mChain = parent->mChain;
  mChain.push_back(this);
}

bool RefParType::TracedIsDescendant(const RefParType* type) const {
  DebugEnter(1, "RefParType::IsDescendantFromOrSameAs(RefParType*): " << this << " : " << mName);
  // `type` is an ancestor exactly when it stands at its own depth in this
  // node's chain.
  const bool result =
      type != nullptr && type->GetDepth() < mChain.size() && mChain[type->GetDepth()] == type;
  DebugExit(1, "RefParType::IsDescendantFromOrSameAs(RefParType*): " << result);
  return result;
}

RefParType* GetRefParTypeVarnex() {
  // Never destroyed: kinds live until the process ends, and objects destroyed
  // at exit may still compare with the root.
  static RefParType* root = new RefParType("Varnex++");
  return root;
}

namespace {
// Make the root at start-up as well, before the kinds of other modules.
RefParType* const gRootAtStartUp = GetRefParTypeVarnex();
}  // namespace

}  // namespace Varnex
