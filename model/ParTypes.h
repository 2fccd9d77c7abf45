#ifndef VARNEX_MODEL_PARTYPES_H
#define VARNEX_MODEL_PARTYPES_H
// Parameter kinds of the crystal model that several modules hang their own
// kinds under. Made on first use, so a child kind can be made from any
// static initialiser and its parent exists first.
#include "core/RefParType.h"

namespace Varnex {

// "Crystal", under the root kind.
inline RefParType* GetRefParTypeCrystal() {
  // Never destroyed: kinds live until the process ends.
  static RefParType* const type = new RefParType(GetRefParTypeVarnex(), "Crystal");
  return type;
}
inline constexpr RefParTypeRef<&GetRefParTypeCrystal> gRefParTypeCrystal{};

}  // namespace Varnex

#endif
