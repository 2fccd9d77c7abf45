/*
 * Sets up a crystal with one red and one blue atom, opens its 3D view on request, and sends the
 * view made-up menu, key and mouse events. These go directly to the view's event handler instead
 * of through the desktop, so a test needs no real input. Render reads back the picture, and
 * CountColours sorts its pixels so that a test can tell which atoms are drawn. SetUp must have
 * made the panel before OpenView is called.
 */
#include "crystal_view_fixture.h"

#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "gui/trackball.h"
#include "model/Atom.h"

using namespace Varnex;

namespace DrelGuiTest {

const WXCrystalIds& Ids() { return CrystalIds(); }

ColourCount CountColours(const std::vector<unsigned char>& rgb) {
  ColourCount c;
  // Three bytes per pixel; an incomplete pixel at the end is ignored.
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
    // Pure black is not counted at all, not even as other.
    if (r + g + b == 0) continue;
    // For example (200, 100, 100) is red, as 200 > 150, but (200, 150, 100) is other, as 200 is
    // not above 225.
    if (r > 60 && r > 1.5 * g && r > 1.5 * b)
      ++c.red;
    else if (g > 60 && g > 1.5 * r && g > 1.5 * b)
      ++c.green;
    else if (b > 60 && b > 1.5 * r && b > 1.5 * g)
      ++c.blue;
    else
      ++c.other;
  }
  return c;
}

void ExpectRotation(const float* q, const float* expected, float tol) {
  // Compares component by component, so a quaternion with all four signs flipped fails although it
  // stands for the same rotation.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], expected[i], tol) << i;
}

void CrystalViewTest::SetUp() {
  GuiTest::SetUp();
  InstallGuiHooks();
  SetGuiRunActive(false);
  // A global count, cleared so that no test starts from what an earlier one left.
  gQuatAddCount = 0;
  mpCrystal = new Crystal(8.f, 9.f, 10.f, "P1");
  mpCrystal->SetName("view crystal");
  mpRed = new ScatteringPowerAtom("Ti", "Ti", 1.f);
  mpBlue = new ScatteringPowerAtom("O", "O", 1.f);
  mpRed->SetColour(1.f, 0.f, 0.f);
  mpBlue->SetColour(0.f, 0.f, 1.f);
  mpCrystal->AddScatteringPower(mpRed);
  mpCrystal->AddScatteringPower(mpBlue);
  mpCrystal->AddScatterer(new Atom(0.3f, 0.5f, 0.5f, "Ti1", mpRed));
  mpCrystal->AddScatterer(new Atom(0.7f, 0.5f, 0.5f, "O1", mpBlue));
  mpPanel = dynamic_cast<WXCrystal*>(FromOpaquePanel(mpCrystal->WXCreate(mpFrame)));
  ASSERT_NE(mpPanel, nullptr);
  mpFrame->GetSizer()->Add(mpPanel);
  mpFrame->Layout();
  Flush();
}

void CrystalViewTest::TearDown() {
  SetGuiRunActive(false);
  // Puts back the function that mOldPopup saved when the fixture was constructed.
  WXVeskMenuBar::SetPopupFunction(mOldPopup);
  delete mpCrystal;
  GuiTest::TearDown();
  RemoveGuiHooks();
}

WXGLCrystalCanvas& CrystalViewTest::OpenView() {
  wxCommandEvent event(wxEVT_MENU, Ids().menuCrystalGL);
  mpPanel->OnMenuCrystalGL(event);
  WXGLCrystalCanvas* view = mpPanel->GetCrystalGL();
  EXPECT_NE(view, nullptr);
  // Events must be processed while waiting, or the view could not be shown and draw. A list name
  // of 0 means there is no list yet.
  EXPECT_TRUE(YieldUntil([&] { return view->IsShownOnScreen() && ListName(false) != 0; }))
      << "the view never showed its lists";
  return *view;
}

// Every grab is paired with a release, so the list is not held on return; the name serves only for
// comparison.
unsigned CrystalViewTest::ListName(bool labels) {
  const unsigned name = mpPanel->GrabCrystalGLDisplayList(labels);
  mpPanel->ReleaseCrystalGLDisplayList();
  return name;
}

std::vector<unsigned char> CrystalViewTest::Render(WXGLCrystalCanvas& view) {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb = view.RenderToPixels(w, h);
  EXPECT_FALSE(rgb.empty());
  return rgb;
}

bool CrystalViewTest::Menu(WXGLCrystalCanvas& view, int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(&view);
  // The handler runs before ProcessEvent returns; Flush then deals with what the command left
  // pending.
  const bool handled = view.GetEventHandler()->ProcessEvent(event);
  Flush();
  return handled;
}

bool CrystalViewTest::Key(WXGLCrystalCanvas& view, wxEventType type, int code, bool shift) {
  wxKeyEvent event(type);
  event.SetEventObject(&view);
  event.m_keyCode = code;
  event.SetShiftDown(shift);
  return view.GetEventHandler()->ProcessEvent(event);
}

void CrystalViewTest::Mouse(WXGLCrystalCanvas& view, wxEventType type, int x, int y, bool left,
                            bool middle, bool right, bool shift) {
  // The button flags are set apart from the event type, so a drag is a motion event with left set
  // to true.
  wxMouseEvent event(type);
  event.SetEventObject(&view);
  event.SetPosition(wxPoint(x, y));
  event.SetLeftDown(left);
  event.SetMiddleDown(middle);
  event.SetRightDown(right);
  event.SetShiftDown(shift);
  view.GetEventHandler()->ProcessEvent(event);
}

}  // namespace DrelGuiTest
