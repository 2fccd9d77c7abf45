// The update protocol across threads: a worker's VeskUpdate touches no
// control; the GUI thread refreshes on the queued event, at most one queued
// per panel; a child without its own update entry is refreshed through its
// ancestor at every update.
#include <map>
#include <thread>

#include "gui/wxVeskObj.h"
#include "gui_test.h"

using namespace Varnex;
using DrelGuiTest::Flush;
using DrelGuiTest::YieldUntil;

namespace {

// Like an atom panel: no update entry in its table, so its event travels up.
class ChildPanel : public WXVeskObj {
 public:
  ChildPanel(wxWindow* parent, float* value) : WXVeskObj(parent, wxHORIZONTAL, false) {
    mpField = new WXFieldPar<float>(this, "child:", 1, value, 80);
    AddChild(mpField);
    Layout();
  }
  bool OnChangeName(int) override { return true; }
  void VeskUpdate() override {
    WXVeskObj::VeskUpdate();
    RequestUpdateUI();
  }
  WXFieldPar<float>* mpField;
};

// Like a crystal panel: maps the update event.
class ParentPanel : public WXVeskObj {
 public:
  ParentPanel(wxWindow* parent, float* value, float* childValue) : WXVeskObj(parent) {
    BindVeskEvents(EventTable());
    mpField = new WXFieldPar<float>(this, "parent:", 1, value, 80);
    AddChild(mpField);
    mpChild = new ChildPanel(this, childValue);
    AddChild(mpChild);
    Layout();
  }
  static const VeskEventTable& EventTable() {
    static const VeskEventTable t{{VeskEntry(wxEVT_UPDATE_UI, ID_UPDATE_UI, &ParentPanel::OnRefresh)},
                                  &WXVeskObj::EventTable()};
    return t;
  }
  bool OnChangeName(int) override { return true; }
  void VeskUpdate() override {
    WXVeskObj::VeskUpdate();
    RequestUpdateUI();
  }
  void OnRefresh(wxUpdateUIEvent& e) {
    ++mNbRefresh;
    ++mNbRefreshBy[e.GetEventObject()];
    ConsumeQueuedUpdate(e);
    UpdateUI();
  }
  WXFieldPar<float>* mpField;
  ChildPanel* mpChild;
  // Refreshes in all, and by the panel that queued them.
  int mNbRefresh = 0;
  std::map<wxObject*, int> mNbRefreshBy;
};

class ThreadUpdateTest : public DrelGuiTest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    mpPanel = new ParentPanel(mpFrame, &mValue, &mChildValue);
    mpFrame->GetSizer()->Add(mpPanel);
    mpFrame->Layout();
    Flush();
    mpPanel->mNbRefresh = 0;
    mpPanel->mNbRefreshBy.clear();
  }
  static std::string Text(WXFieldParBase* f) { return f->GetTextCtrl()->GetValue().utf8_string(); }
  template <class F>
  static void InWorker(F f) {
    std::thread t(f);
    t.join();
  }
  float mValue = 1.f, mChildValue = 2.f;
  ParentPanel* mpPanel = nullptr;
};

TEST_F(ThreadUpdateTest, AWorkersUpdateChangesNoControlBeforeTheGuiThreadDispatches) {
  InWorker([this] {
    mValue = 5.f;
    mpPanel->VeskUpdate();
  });
  EXPECT_EQ(Text(mpPanel->mpField), "1.000000");
  EXPECT_TRUE(YieldUntil([&] { return Text(mpPanel->mpField) == "5.000000"; }));
  EXPECT_EQ(mpPanel->mNbRefreshBy[mpPanel], 1);
}

TEST_F(ThreadUpdateTest, TheToolkitsOwnUpdateUITrafficRefreshesNothing) {
  // What wx sends at idle time: UPDATE_UI with each window's own id.
  mpPanel->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  Flush();
  EXPECT_EQ(mpPanel->mNbRefresh, 0);
}

TEST_F(ThreadUpdateTest, AThousandUpdatesQueueOneRefreshPerPanel) {
  InWorker([this] {
    for (int i = 1; i <= 1000; ++i) {
      mValue = static_cast<float>(i);
      mpPanel->VeskUpdate();
    }
  });
  EXPECT_TRUE(YieldUntil([&] { return mpPanel->mNbRefresh >= 1; }));
  Flush();
  Flush();
  // One queued by the panel and one by its child (which updates with it).
  EXPECT_EQ(mpPanel->mNbRefreshBy[mpPanel], 1);
  EXPECT_EQ(mpPanel->mNbRefreshBy[mpPanel->mpChild], 1);
  EXPECT_EQ(mpPanel->mNbRefresh, 2);
  EXPECT_EQ(Text(mpPanel->mpField), "1000.000000");
}

TEST_F(ThreadUpdateTest, AChildWithoutAnUpdateEntryIsRefreshedThroughItsAncestorEveryTime) {
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    InWorker([this, k] {
      mChildValue = 10.f * k;
      mpPanel->mpChild->VeskUpdate();
    });
    const std::string want = std::to_string(10 * k) + ".000000";
    EXPECT_TRUE(YieldUntil([&] { return Text(mpPanel->mpChild->mpField) == want; }));
    EXPECT_EQ(mpPanel->mNbRefreshBy[mpPanel->mpChild], k);
  }
}

}  // namespace
