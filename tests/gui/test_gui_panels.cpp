// Object panels and menu bars: layout up the tree, identifiers, the menu
// bar's popups and commands, the child list, the GUI's hooks, and the test
// harness's own failure rules.
#include <gtest/gtest-spi.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include <set>

#include "core/RefinableObj.h"
#include "gui/GuiHooks.h"
#include "gui/wxVeskObj.h"
#include "gui_test.h"
#include "support/capture.h"

using namespace Varnex;
using DrelGuiTest::ChooseMenuItem;
using DrelGuiTest::ClickButton;
using DrelGuiTest::ExpectMessage;
using DrelGuiTest::Flush;
using DrelGuiTest::YieldUntil;

namespace {

// A panel that counts its layouts and notices a layout entered while it
// runs (as a size event inside Layout would do).
class CountingPanel : public WXVeskObj {
 public:
  explicit CountingPanel(wxWindow* parent, bool withName = false)
      : WXVeskObj(parent, wxHORIZONTAL, withName) {}
  bool OnChangeName(int) override { return true; }
  bool Layout() override {
    ++mNbLayout;
    if (mInside) ++mNbReentered;
    mInside = true;
    const bool r = WXVeskObj::Layout();
    mInside = false;
    return r;
  }
  void Adopt(WXVeskObjBasic* child) { AddChild(child); }
  int mNbLayout = 0, mNbReentered = 0;

 private:
  bool mInside = false;
};

// A panel with a menu bar whose commands are bound through its own table.
enum { ID_TEST_THROW = 7001, ID_TEST_DISABLED = 7002 };

class MenuPanel : public WXVeskObj {
 public:
  explicit MenuPanel(wxWindow* parent) : WXVeskObj(parent, wxHORIZONTAL, true) {
    BindVeskEvents(EventTable());
    mpBar = new WXVeskMenuBar(this, this);
    AddChild(mpBar);
    mpBar->AddMenu("Object", KEY_MENU_OBJECT);
    mpBar->AddMenu("Parameters", KEY_MENU_PARAMETERS);
    mpBar->AddMenu("Extra", KEY_MENU_OBJECT);  // a shared key: the first menu wins
    mpBar->AddMenuItem(KEY_MENU_PARAMETERS, ID_MENU_FIX_ALL, "Fix all");
    mpBar->AddMenuItem(KEY_MENU_OBJECT, ID_TEST_THROW, "Throw");
    mpBar->AddMenuItem(KEY_MENU_OBJECT, ID_TEST_DISABLED, "Disabled");
    mpBar->GetMenu(KEY_MENU_OBJECT)->Enable(ID_TEST_DISABLED, false);
    mpField = new WXFieldPar<float>(this, "value:", 1, &mValue, 80);
    AddChild(mpField);
    Layout();
  }
  static const VeskEventTable& EventTable() {
    static const VeskEventTable t{{VeskEntry(wxEVT_MENU, ID_MENU_FIX_ALL, &MenuPanel::OnFixAll),
                                   VeskEntry(wxEVT_MENU, ID_TEST_THROW, &MenuPanel::OnThrow)},
                                  &WXVeskObj::EventTable()};
    return t;
  }
  bool OnChangeName(int) override { return true; }
  void OnFixAll(wxCommandEvent&) {
    ++mNbFixAll;
    mValueSeenByCommand = mValue;
  }
  void OnThrow(wxCommandEvent&) { throw 0; }

  WXVeskMenuBar* mpBar;
  WXFieldPar<float>* mpField;
  float mValue = 1.f, mValueSeenByCommand = 0.f;
  int mNbFixAll = 0;
};

using PanelTest = DrelGuiTest::GuiTest;

TEST_F(PanelTest, AChangeDeepInsideGrowsEveryAncestorOnceUpToTheTopWindow) {
  CountingPanel* chain[6];
  wxWindow* parent = mpFrame;
  for (int i = 0; i < 6; ++i) {
    chain[i] = new CountingPanel(parent);
    if (i == 0)
      mpFrame->GetSizer()->Add(chain[i]);
    else
      chain[i - 1]->Adopt(chain[i]);
    parent = chain[i];
  }
  float v = 1.f;
  auto* field = new WXFieldPar<float>(chain[5], "v:", 1, &v, 60);
  chain[5]->Adopt(field);
  chain[5]->Layout();
  Flush();
  const int frameWidth = mpFrame->GetClientSize().x;
  // The child changes size; the toolkit may settle the label's new size a
  // little later, as it would before a real panel is told to lay out.
  field->SetLabel(std::string("a label much longer than the frame was wide:"));
  ASSERT_TRUE(YieldUntil([&] { return field->GetSize().x > frameWidth; }));
  for (CountingPanel* p : chain) p->mNbLayout = p->mNbReentered = 0;
  chain[5]->Layout();
  // The top window's new size comes back from the X server after the ones
  // asked before it; the panels follow it through their size events.
  EXPECT_TRUE(YieldUntil([&] {
    return mpFrame->GetClientSize().x >= field->GetSize().x &&
           chain[5]->GetSize().x >= field->GetSize().x;
  }));
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chain[i]->mNbLayout, 1);
    EXPECT_EQ(chain[i]->mNbReentered, 0);
    EXPECT_GE(chain[i]->GetSize().x, field->GetSize().x);
  }
  EXPECT_GT(mpFrame->GetClientSize().x, frameWidth);
  EXPECT_GE(mpFrame->GetClientSize().x, field->GetSize().x);
  // Resizing the top window lays out no panel through Layout.
  mpFrame->SetSize(mpFrame->GetSize() + wxSize(40, 40));
  Flush();
  for (CountingPanel* p : chain) EXPECT_EQ(p->mNbLayout, 1);
}

TEST_F(PanelTest, APanelWithoutNameVisitsOnlyItsChildrenAndTheCollapseButtonDoesNothing) {
  auto* p = new CountingPanel(mpFrame, false);
  EXPECT_EQ(p->GetNameField(), nullptr);
  auto* named = new CountingPanel(mpFrame, true);
  ASSERT_NE(named->GetNameField(), nullptr);
  named->GetNameField()->SetValue("Cimetidine");
  named->UpdateUI();
  EXPECT_EQ(named->GetNameField()->GetTextCtrl()->GetValue(), "Cimetidine");
  const wxSize before = named->GetSize();
  wxWindow* button = wxWindow::FindWindowById(ID_COLLAPSE_BUTTON, named);
  ASSERT_NE(button, nullptr);
  ClickButton(*static_cast<wxButton*>(button));
  EXPECT_EQ(named->GetSize(), before);
  EXPECT_TRUE(named->GetNameField()->IsShown());
}

TEST_F(PanelTest, MenuBarButtonIdentifiersAreDrawnOnceConsecutiveAndAboveTheFixedOnes) {
  const auto& ids = WXVeskMenuBar::ButtonIds();
  std::set<int> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_GE(ids[i], 6099);
    EXPECT_EQ(ids[i], ids[0] + static_cast<int>(i));
  }
  EXPECT_EQ(&WXVeskMenuBar::ButtonIds(), &ids);
  EXPECT_GT(WXVeskId().GetValue(), ids.back());
}

TEST_F(PanelTest, MenuButtonsPopUpTheirMenuAtTheButtonAndChoicesReachThePanel) {
  auto* panel = new MenuPanel(mpFrame);
  mpFrame->GetSizer()->Add(panel);
  mpFrame->Layout();
  WXVeskMenuBar& bar = *panel->mpBar;
  std::vector<std::pair<wxMenu*, wxPoint>> popups;
  auto old = WXVeskMenuBar::SetPopupFunction(
      [&popups](wxWindow&, wxMenu& menu, const wxPoint& pos) { popups.emplace_back(&menu, pos); });
  ASSERT_EQ(bar.GetNbMenu(), 3);
  EXPECT_EQ(bar.GetButtonAt(1)->GetLabel(), "Parameters");
  EXPECT_LT(bar.GetButtonAt(0)->GetPosition().x, bar.GetButtonAt(1)->GetPosition().x);
  EXPECT_LT(bar.GetButtonAt(1)->GetPosition().x, bar.GetButtonAt(2)->GetPosition().x);
  EXPECT_EQ(bar.GetMenu(KEY_MENU_OBJECT), bar.GetMenuAt(0));
  ClickButton(*bar.GetButtonAt(1));
  WXVeskMenuBar::SetPopupFunction(old);
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].first, bar.GetMenu(KEY_MENU_PARAMETERS));
  EXPECT_EQ(popups[0].second, bar.GetButtonAt(1)->GetPosition());

  // A command validates the pending input before it acts.
  DrelGuiTest::PasteText(*panel->mpField->GetTextCtrl(), "4");
  ASSERT_TRUE(ChooseMenuItem(bar, "Fix all"));
  EXPECT_EQ(panel->mNbFixAll, 1);
  EXPECT_EQ(panel->mValueSeenByCommand, 4.f);
  EXPECT_FALSE(ChooseMenuItem(bar, "Disabled"));
  EXPECT_FALSE(ChooseMenuItem(bar, "No such item"));
}

TEST_F(PanelTest, ARealPopupTakesItsKeysOnceItIsOpen) {
  auto* panel = new MenuPanel(mpFrame);
  mpFrame->GetSizer()->Add(panel);
  mpFrame->Layout();
  mpFrame->Raise();
  Flush();
  wxMenu* menu = panel->mpBar->GetMenu(KEY_MENU_PARAMETERS);
  wxWindow* bar = panel->mpBar;
  auto press = [bar](int key) {
    // After the handler returns, once the menu has the keyboard.
    bar->CallAfter([key] { wxUIActionSimulator().Char(key); });
  };
  int opened = 0;
  // Keys sent before the menu is up are lost and leave it open for good.
  menu->Bind(wxEVT_MENU_OPEN, [&opened, press](wxMenuEvent& e) {
    ++opened;
    press(WXK_DOWN);
    e.Skip();
  });
  // The popup shows the menu's title as its first row: walk down to the item.
  menu->Bind(wxEVT_MENU_HIGHLIGHT, [press](wxMenuEvent& e) {
    press(e.GetMenuId() == ID_MENU_FIX_ALL ? WXK_RETURN : WXK_DOWN);
    e.Skip();
  });
  ClickButton(*panel->mpBar->GetButtonAt(1));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(YieldUntil([&] { return panel->mNbFixAll == 1; }));
}

TEST_F(PanelTest, ACommandThatThrowsShowsAMessageAndTheProgramGoesOn) {
  auto* panel = new MenuPanel(mpFrame);
  std::string message;
  wxTEST_DIALOG(ChooseMenuItem(*panel->mpBar, "Throw"), ExpectMessage(&message));
  EXPECT_NE(message.find("internal error"), std::string::npos) << message;
  ASSERT_TRUE(ChooseMenuItem(*panel->mpBar, "Fix all"));
  EXPECT_EQ(panel->mNbFixAll, 1);
}

TEST_F(PanelTest, ChildListGrowsBy16RemovesByMovingTheLastAndReportsBadRequests) {
  WXVeskObjBasicList list;
  std::vector<CountingPanel*> panels;
  for (int i = 0; i < 33; ++i) panels.push_back(new CountingPanel(mpFrame));
  for (int i = 0; i < 32; ++i) list.Add(panels[i]);
  EXPECT_EQ(list.GetCapacity(), 32);
  list.Add(panels[32]);
  EXPECT_EQ(list.GetCapacity(), 48);
  EXPECT_EQ(list.Get(32), panels[32]);

  WXVeskObjBasicList three;
  for (int i = 0; i < 3; ++i) three.Add(panels[i]);
  three.Remove(panels[0]);
  ASSERT_EQ(three.GetNb(), 2u);
  EXPECT_EQ(three.Get(0), panels[2]);
  EXPECT_EQ(three.Get(1), panels[1]);

  DrelTest::CoutCapture out;
  EXPECT_THROW(three.Remove(panels[5]), int);
  EXPECT_NE(out.str().find("Trying to remove a non-existing window...aborting"), std::string::npos);
  EXPECT_THROW(three.Get(2), int);
  EXPECT_NE(out.str().find("WXVeskObjBasicList::Get(i): i out of range !"), std::string::npos);
  WXVeskObjBasicList empty;
  EXPECT_THROW(empty.Remove(panels[0]), int);
  EXPECT_EQ(three.GetNb(), 2u);
}

// ---- Hooks --------------------------------------------------------------

class PlainObj : public RefinableObj {
 public:
  PlainObj() : RefinableObj(true) {}
};
class DerivedObj : public PlainObj {};
class FurtherObj : public DerivedObj {};  // no panel of its own

class PlainPanel : public WXVeskObj {
 public:
  PlainPanel(wxWindow* parent, PlainObj* obj) : WXVeskObj(parent), mpObj(obj) {}
  ~PlainPanel() override { mpObj->WXNotifyDelete(); }
  bool OnChangeName(int) override { return true; }
  void VeskUpdate() override { ++mNbUpdate; }
  PlainObj* mpObj;
  int mNbUpdate = 0;
};
class DerivedPanel : public PlainPanel {
 public:
  DerivedPanel(wxWindow* parent, DerivedObj* obj) : PlainPanel(parent, obj) {}
};

TEST_F(PanelTest, HooksCreateTheMostDerivedPanelAndUpdateEnableAndDestroyIt) {
  InstallGuiHooks();
  // Registered base first or last, the nearest class wins.
  AddRefinableObjPanel<DerivedObj, DerivedPanel>();
  AddRefinableObjPanel<PlainObj, PlainPanel>();
  PlainObj plain;
  FurtherObj further;
  ASSERT_NE(plain.WXCreate(mpFrame), nullptr);
  ASSERT_NE(further.WXCreate(mpFrame), nullptr);
  auto* plainPanel = PanelOf<PlainPanel>(plain);
  ASSERT_NE(plainPanel, nullptr);
  EXPECT_EQ(dynamic_cast<DerivedPanel*>(plainPanel), nullptr);
  auto* furtherPanel = PanelOf<DerivedPanel>(further);
  ASSERT_NE(furtherPanel, nullptr);

  further.UpdateDisplay();
  EXPECT_EQ(furtherPanel->mNbUpdate, 1);
  // Enable goes through the panel's own queue.
  further.EnterOptimization(false, false);
  EXPECT_TRUE(furtherPanel->IsEnabled());
  EXPECT_TRUE(YieldUntil([&] { return !furtherPanel->IsEnabled(); }));
  further.LeaveOptimization();
  EXPECT_TRUE(YieldUntil([&] { return furtherPanel->IsEnabled(); }));
  // A panel deleted before its queued call runs drops it.
  plain.EnterOptimization(false, false);
  plain.WXDelete();
  EXPECT_EQ(plain.GetWXObj(), nullptr);
  Flush();
  further.WXDelete();
  EXPECT_EQ(further.GetWXObj(), nullptr);

  RemoveGuiHooks();
  EXPECT_EQ(plain.WXCreate(mpFrame), nullptr);
}

TEST_F(PanelTest, AScreenshotOfAPanelWithFields) {
  auto* panel = new MenuPanel(mpFrame);
  panel->GetNameField()->SetValue("Test crystal");
  mpFrame->GetSizer()->Add(panel);
  panel->Layout();
  mpFrame->Layout();
  Flush();
  const std::string path = DrelGuiTest::SaveScreenshot(*mpFrame, "panel_with_fields.png");
  if (path.empty()) GTEST_SKIP() << "DREL_GUI_SHOTS not set";
  EXPECT_TRUE(wxFileExists(wxString::FromUTF8(path)));
}

// ---- The harness itself ---------------------------------------------------

TEST(GuiHarness, AWxAssertALogErrorAndAnUnansweredDialogEachFailTheTest) {
  EXPECT_NONFATAL_FAILURE({ wxFAIL_MSG("planted assert"); }, "planted assert");
  EXPECT_NONFATAL_FAILURE({ wxLogError("planted error"); }, "planted error");
  EXPECT_NONFATAL_FAILURE({ wxMessageBox("planted box"); }, "not answered");
}

}  // namespace
