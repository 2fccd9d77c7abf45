// Panels and mirrored registries updated or changed from a worker thread.
#include <thread>

#include "gui/FieldText.h"
#include "gui/wxRegistry.h"
#include "refobj_fixture.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

// A panel whose table has no entry for the update event (as the atom and
// molecule panels): its queued refresh travels to the enclosing panel.
class NoUpdateEntryPanel : public TestObjPanel {
 public:
  NoUpdateEntryPanel(wxWindow* parent, TestObj* obj) : TestObjPanel(parent, obj) {
    static const VeskEventTable table{
        {VeskEntry(wxEVT_MENU, ID_MENU_FIX_ALL, &WXRefinableObj::OnMenuFixAll)}, nullptr};
    BindVeskEvents(table);
  }
};

using WorkerTest = RefObjGuiTest;

void InWorker(const std::function<void()>& f) {
  std::thread worker(f);
  worker.join();
}

TEST_F(WorkerTest, AnUpdateFromAWorkerChangesNoControlUntilTheGuiThreadDispatches) {
  TestObj top("top"), child("child");
  auto* panel = dynamic_cast<TestObjPanel*>(FromOpaquePanel(top.WXCreate(mpFrame)));
  ASSERT_NE(panel, nullptr);
  auto* childPanel = new NoUpdateEntryPanel(panel, &child);
  panel->AddChild(childPanel);
  panel->Layout();
  ASSERT_EQ(ShownText(*panel->Field(0)), "1.000000");

  InWorker([&] {
    top.mValues[0] = 5.f;
    top.GetPar("y")->SetIsFixed(true);
    for (int i = 0; i < 100; ++i) top.UpdateDisplay();
  });
  EXPECT_EQ(ShownText(*panel->Field(0)), "1.000000");
  EXPECT_TRUE(panel->Field(1)->GetFixedBox()->GetValue());
  EXPECT_TRUE(YieldUntil([&] { return ShownText(*panel->Field(0)) == "5.000000"; }));
  EXPECT_FALSE(panel->Field(1)->GetFixedBox()->GetValue());

  // The child without an update entry is refreshed through its ancestor,
  // at every update.
  for (float v : {6.f, 7.f}) {
    InWorker([&] {
      child.mValues[2] = v;
      childPanel->VeskUpdate();
    });
    EXPECT_EQ(ShownText(*childPanel->Field(2)), v == 6.f ? "3.000000" : "6.000000");
    const std::string want = FormatFieldReal(v, 1.f);
    EXPECT_TRUE(YieldUntil([&] { return ShownText(*childPanel->Field(2)) == want; })) << v;
  }
  childPanel->Destroy();
}

TEST_F(WorkerTest, AMirroredRegistryRefusesAChangeFromAWorker) {
  InstallRegistryMirror<RefinableObj>();
  {
    ObjRegistry<RefinableObj> registry("shown");
    TestObj a("a"), b("b");
    registry.Register(a);
    auto* mirror = registry.WXCreate(mpFrame);
    ASSERT_NE(mirror, nullptr);
    ASSERT_EQ(mirror->GetChildren().GetNb(), 1u);
    const auto clock = registry.GetClock();
    int refused = 0;
    InWorker([&] {
      try {
        registry.Register(b);
      } catch (const VarnexException&) {
        ++refused;
      }
      try {
        registry.Deregister(a);
      } catch (const VarnexException&) {
        ++refused;
      }
    });
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(registry.GetNb(), 1);
    EXPECT_FALSE(registry.GetClock() > clock);
    EXPECT_EQ(mirror->GetChildren().GetNb(), 1u);
    EXPECT_EQ(b.GetWXObj(), nullptr);
    EXPECT_NE(a.GetWXObj(), nullptr);
    // Without a mirror a worker may change it.
    registry.WXDelete();
    InWorker([&] { registry.Register(b); });
    EXPECT_EQ(registry.GetNb(), 2);
  }
  RemoveRegistryMirror<RefinableObj>();
}

}  // namespace
