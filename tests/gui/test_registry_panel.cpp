// Registry panels following their registries, and the object chooser.
#include <wx/listbox.h>
#include <wx/testing.h>

#include <memory>
#include <vector>

#include "gui/wxRegistry.h"
#include "model/Crystal.h"
#include "refobj_fixture.h"
#include "support/capture.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

class RegistryTest : public RefObjGuiTest {
 protected:
  void SetUp() override {
    RefObjGuiTest::SetUp();
    InstallRegistryMirror<RefinableObj>();
  }
  void TearDown() override {
    RemoveRegistryMirror<RefinableObj>();
    RefObjGuiTest::TearDown();
  }
};

// The object panels of a mirror in the order the column shows them.
std::vector<wxWindow*> ShownPanels(WXRegistry<RefinableObj>& mirror) {
  std::vector<wxWindow*> panels;
  std::function<void(wxSizer&)> walk = [&](wxSizer& sizer) {
    for (wxSizerItem* item : sizer.GetChildren()) {
      if (item->IsSizer()) walk(*item->GetSizer());
      if (item->IsWindow() && dynamic_cast<WXVeskObjBasic*>(item->GetWindow()))
        panels.push_back(item->GetWindow());
    }
  };
  walk(*mirror.GetSizer());
  return panels;
}

std::vector<wxWindow*> PanelsOf(std::initializer_list<RefinableObj*> objs) {
  std::vector<wxWindow*> panels;
  for (RefinableObj* o : objs) panels.push_back(FromOpaquePanel(o->GetWXObj()));
  return panels;
}

TEST_F(RegistryTest, TheMirrorAddsRemovesAndOrdersThePanelsAsTheRegistryChanges) {
  ObjRegistry<RefinableObj> registry("Three objects");
  TestObj a("a"), b("b"), c("c"), d("d");
  for (TestObj* o : {&a, &b, &c}) registry.Register(*o);
  // Made over a registry that holds three objects already.
  WXRegistry<RefinableObj>* mirror = registry.WXCreate(mpFrame);
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(registry.WXCreate(mpFrame), mirror);  // one mirror per registry
  mpFrame->GetSizer()->Add(mirror);
  EXPECT_EQ(mirror->GetTitle()->GetLabel(), "Three objects");
  EXPECT_EQ(mirror->GetTitle()->GetBackgroundColour(), wxColour(250, 250, 200));
  EXPECT_EQ(mirror->GetTitle()->GetForegroundColour(), wxColour(0, 0, 255));
  EXPECT_EQ(mirror->GetNameField(), nullptr);
  EXPECT_EQ(ShownPanels(*mirror), PanelsOf({&a, &b, &c}));
  EXPECT_EQ(FromOpaquePanel(a.GetWXObj())->GetParent(), mirror);

  // A second registration adds no second panel.
  registry.Register(b);
  EXPECT_EQ(mirror->GetChildren().GetNb(), 3u);
  // Deregistering removes exactly that panel; the others keep their order
  // and the column closes up.
  const int heightOfThree = mirror->GetSize().y;
  registry.Deregister(b);
  EXPECT_EQ(b.GetWXObj(), nullptr);
  EXPECT_EQ(ShownPanels(*mirror), PanelsOf({&a, &c}));
  EXPECT_LT(mirror->GetSize().y, heightOfThree);
  EXPECT_LT(FromOpaquePanel(a.GetWXObj())->GetPosition().y,
            FromOpaquePanel(c.GetWXObj())->GetPosition().y);
  registry.Register(d);
  registry.Register(b);
  EXPECT_EQ(ShownPanels(*mirror), PanelsOf({&a, &c, &d, &b}));
  // Renaming the registry leaves the title as it was.
  registry.SetName("renamed");
  EXPECT_EQ(mirror->GetTitle()->GetLabel(), "Three objects");

  // A panel the mirror does not hold is reported and left alone.
  TestObj strangerObj("stranger");
  auto* stranger = new WXRefinableObj(mpFrame, &strangerObj);
  {
    DrelTest::CoutCapture out;
    mirror->RemoveWXVeskObj(stranger);
    EXPECT_NE(out.str().find("not shown here"), std::string::npos) << out.str();
  }
  EXPECT_EQ(mirror->GetChildren().GetNb(), 4u);
  stranger->Destroy();

  // The registry deletes its mirror with it; the objects lose their panels.
  registry.WXDelete();
  EXPECT_EQ(a.GetWXObj(), nullptr);
  Flush();
}

TEST_F(RegistryTest, AClassWithoutAPanelIsSkippedOnAddAndOnRemove) {
  ObjRegistry<RefinableObj> registry("no panels");
  TestObj a("a"), b("b");
  auto* mirror = registry.WXCreate(mpFrame);
  ASSERT_NE(mirror, nullptr);
  auto create = RefinableObjPanelHooks::create.exchange(nullptr);
  registry.Register(a);
  RefinableObjPanelHooks::create = create;
  registry.Register(b);
  EXPECT_EQ(a.GetWXObj(), nullptr);
  EXPECT_EQ(mirror->GetChildren().GetNb(), 1u);
  registry.Deregister(a);
  registry.Deregister(b);
  EXPECT_EQ(mirror->GetChildren().GetNb(), 0u);
  EXPECT_EQ(registry.GetNb(), 0);
}

TEST_F(RegistryTest, AnObjectDeletedWhileShownLeavesTheMirrorSound) {
  ObjRegistry<RefinableObj> registry("owner");
  auto a = std::make_unique<TestObj>("a");
  TestObj b("b");
  registry.Register(*a);
  registry.Register(b);
  auto* mirror = registry.WXCreate(mpFrame);
  // The object forgets to deregister: its panel still leaves the mirror's list.
  a.reset();
  EXPECT_EQ(mirror->GetChildren().GetNb(), 1u);
  mirror->VeskUpdate();
  mirror->Layout();
  registry.Deregister(b);
}

// Picks entry `index` and answers with `button`; keeps the entries shown.
class ExpectChoice : public wxExpectModalBase<wxSingleChoiceDialog, ExpectChoice> {
 public:
  ExpectChoice(int index, int button, std::vector<std::string>* entries, wxSize* size)
      : mIndex(index), mButton(button), mpEntries(entries), mpSize(size) {}

 protected:
  int OnInvoked(wxSingleChoiceDialog* dialog) const override {
    EXPECT_EQ(dialog->GetTitle(), "Choose");
    *mpSize = dialog->GetSize();
    for (wxWindow* child : dialog->GetChildren())
      if (auto* list = dynamic_cast<wxListBox*>(child))
        for (unsigned i = 0; i < list->GetCount(); ++i)
          mpEntries->push_back(list->GetString(i).utf8_string());
    if (mIndex >= 0) dialog->SetSelection(mIndex);
    return mButton;
  }

 private:
  int mIndex, mButton;
  std::vector<std::string>* mpEntries;
  wxSize* mpSize;
};

TEST_F(RegistryTest, TheChooserListsClassAndNameAndReturnsThePick) {
  for (int n : {0, 2, 60}) {
    ObjRegistry<Crystal> registry("crystals");
    std::vector<std::unique_ptr<Crystal>> crystals;
    for (int i = 0; i < n; ++i) {
      crystals.push_back(std::make_unique<Crystal>());
      crystals.back()->SetName("Change Me!" + std::to_string(i));
      registry.Register(*crystals.back());
    }
    std::vector<std::string> entries;
    wxSize size;
    int index = -7;
    Crystal* chosen = nullptr;
    // Cancel: nothing chosen, the index unchanged.
    wxTEST_DIALOG(chosen = WXDialogChooseFromRegistry(registry, mpFrame, "Pick one", index),
                  ExpectChoice(-1, wxID_CANCEL, &entries, &size));
    EXPECT_EQ(chosen, nullptr);
    EXPECT_EQ(index, -7);
    ASSERT_EQ(entries.size(), static_cast<size_t>(n));
    EXPECT_EQ(size.x, 300);  // the height keeps room for the buttons
    for (int i = 0; i < n; ++i) EXPECT_EQ(entries[i], "Crystal:Change Me!" + std::to_string(i));
    // OK on the second (or on an empty list: nothing).
    entries.clear();
    wxTEST_DIALOG(chosen = WXDialogChooseFromRegistry(registry, mpFrame, "Pick one", index),
                  ExpectChoice(n > 0 ? 1 : -1, wxID_OK, &entries, &size));
    if (n == 0) {
      EXPECT_EQ(chosen, nullptr);
      EXPECT_EQ(index, -7);
    } else {
      EXPECT_EQ(chosen, crystals[1].get());
      EXPECT_EQ(index, 1);
    }
    if (n == 60) {
      wxTEST_DIALOG(chosen = WXDialogChooseFromRegistry(registry, mpFrame, "Pick one", index),
                    ExpectChoice(59, wxID_OK, &entries, &size));
      EXPECT_EQ(chosen, crystals[59].get());
      EXPECT_EQ(index, 59);
    }
  }
}

}  // namespace
