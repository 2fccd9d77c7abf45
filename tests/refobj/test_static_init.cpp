// An object built by a static initialiser, before main: the registry it
// enters and the root kind its parameter takes must already exist.
#include <gtest/gtest.h>

#include "core/RefinableObj.h"

using namespace Varnex;

namespace {

struct EarlyObj : public RefinableObj {
  float x = 0.25f;
  EarlyObj() {
    SetName("early");
    AddPar(RefinablePar("x", &x, 0.f, 1.f, gRefParTypeVarnex));
  }
};

EarlyObj sEarly;

}  // namespace

TEST(StaticInit, ObjectBuiltBeforeMainIsRegisteredWithRootKind) {
  ObjRegistry<RefinableObj>& reg = gGlobalRefinableObjRegistry;
  EXPECT_EQ(reg.GetName(), "Global RefinableObj registry");
  EXPECT_GE(reg.Find(sEarly), 0);
  EXPECT_EQ(&reg.GetObj("early"), &sEarly);
  EXPECT_EQ(sEarly.GetParByIndex(0).GetType(), GetRefParTypeVarnex());
  EXPECT_EQ(GetRefParTypeVarnex()->GetName(), "Varnex++");
  EXPECT_EQ(gGlobalTopRefinableObjRegistry.GetName(), "Global Top RefinableObj registry");
}
