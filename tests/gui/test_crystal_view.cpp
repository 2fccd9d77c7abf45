// The 3D crystal view in a real frame on the display: its start state and
// picture, keys, mouse, menu commands, and the box and position dialogs.
#include <GL/gl.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include <cmath>
#include <filesystem>

#include "crystal_view_fixture.h"
#include "gui/trackball.h"
#include "model/Molecule.h"
#include "model/Polyhedra.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

// ---- a fresh view -----------------------------------------------------------

TEST_F(CrystalViewTest, AFreshViewShowsTheCrystalFromTheStartingViewpoint) {
  WXGLCrystalCanvas& view = OpenView();
  EXPECT_EQ(FrameOf(view).GetTitle().utf8_string(), "view crystal");
  EXPECT_EQ(FrameOf(view).GetSize(), wxSize(400, 400));
  EXPECT_FLOAT_EQ(view.GetDistance(), 60.f);
  EXPECT_FLOAT_EQ(view.GetFieldOfView(), 15.f);
  const float identity[4] = {0, 0, 0, 1};
  ExpectRotation(view.GetRotation(), identity, 0.f);
  EXPECT_TRUE(view.IsShowingCrystal());
  EXPECT_TRUE(view.IsShowingAtomLabels());
  EXPECT_FALSE(view.IsShowingCursor());
  const BBox b = view.GetCrystalBBox();
  EXPECT_FLOAT_EQ(b.xMin, -0.1f);
  EXPECT_FLOAT_EQ(b.zMax, 1.1f);
  EXPECT_EQ(view.GetMapBBox().xMin, view.GetMapBBox().xMax) << "the map box starts unset";
  // The menu: the map items wait for a map.
  wxMenu& menu = *view.GetPopupMenu();
  EXPECT_EQ(menu.GetTitle(), "Crystal");
  EXPECT_TRUE(menu.IsEnabled(Ids().ID_GL_UPDATE));
  EXPECT_TRUE(menu.IsEnabled(Ids().ID_GL_LOAD_FOURIER));
  for (int id :
       {Ids().ID_GL_CHANGE_CONTOUR, Ids().ID_GL_UNLOAD_FOURIER, Ids().ID_GL_FOURIER_LIMITS})
    EXPECT_FALSE(menu.IsEnabled(id));

  const ColourCount c = CountColours(Render(view));
  EXPECT_GT(c.red, 30) << "the red power's atom";
  EXPECT_GT(c.blue, 30) << "the blue power's atom";
  EXPECT_EQ(FrameOf(view).GetStatusBar()->GetStatusText(0).utf8_string(),
            "Center@(0.500,0.500,0.500)");
  EXPECT_EQ(view.StatusText(), "Center@(0.500,0.500,0.500)");

  // Hiding the crystal hides everything it draws; the item names what it
  // does next.
  EXPECT_TRUE(Menu(view, Ids().ID_GL_SHOW_CRYSTAL));
  EXPECT_FALSE(view.IsShowingCrystal());
  EXPECT_EQ(menu.GetLabel(Ids().ID_GL_SHOW_CRYSTAL), "Show Crystal");
  const ColourCount hidden = CountColours(Render(view));
  EXPECT_EQ(hidden.red + hidden.blue + hidden.other + hidden.green, 0);
  Menu(view, Ids().ID_GL_SHOW_CRYSTAL);
  EXPECT_EQ(menu.GetLabel(Ids().ID_GL_SHOW_CRYSTAL), "Hide Crystal");
  Menu(view, Ids().ID_GL_SHOW_CURSOR);
  EXPECT_EQ(menu.GetLabel(Ids().ID_GL_SHOW_CURSOR), "Hide Cursor");
  EXPECT_TRUE(view.IsShowingCursor());
  Menu(view, Ids().ID_GL_SHOW_ATOM_LABELS);
  EXPECT_EQ(menu.GetLabel(Ids().ID_GL_SHOW_ATOM_LABELS), "Show Atom Labels");
  EXPECT_GT(CountColours(Render(view)).red, 30);

  // While the panel holds its lists (compiling them), a paint draws
  // nothing and leaves the picture shown.
  mpPanel->GrabCrystalGLDisplayList(false);
  int w = 0, h = 0;
  EXPECT_TRUE(view.RenderToPixels(w, h).empty());
  mpPanel->ReleaseCrystalGLDisplayList();

  // "3D Display" again: still the one view.
  wxCommandEvent again(wxEVT_MENU, Ids().menuCrystalGL);
  mpPanel->OnMenuCrystalGL(again);
  EXPECT_EQ(mpPanel->GetCrystalGL(), &view);
  // A new name reaches the frame's title with the panel's next UpdateUI.
  mpCrystal->SetName("renamed");
  mpPanel->UpdateUI();
  EXPECT_EQ(FrameOf(view).GetTitle().utf8_string(), "renamed");
}

// ---- keys and mouse ---------------------------------------------------------

TEST_F(CrystalViewTest, KeysActOnceByTheirNamesAndTheArrowsDoNothing) {
  WXGLCrystalCanvas& view = OpenView();
  struct Case {
    int code;
    float dx, dy;  // the trackball step, or 0, 0
    std::array<float, 3> offset;
  };
  const Case cases[] = {
      {'4', -0.05f, 0, {0, 0, 0}},     {'D', -0.05f, 0, {0, 0, 0}},
      {'6', 0.05f, 0, {0, 0, 0}},      {'F', 0.05f, 0, {0, 0, 0}},
      {'2', 0, -0.05f, {0, 0, 0}},     {'C', 0, -0.05f, {0, 0, 0}},
      {'8', 0, 0.05f, {0, 0, 0}},      {'R', 0, 0.05f, {0, 0, 0}},
      {WXK_INSERT, 0, 0, {0, 0.1f, 0}}, {WXK_DELETE, 0, 0, {0, -0.1f, 0}},
      {WXK_HOME, 0, 0, {-0.1f, 0, 0}}, {WXK_END, 0, 0, {0.1f, 0, 0}},
      {WXK_PAGEUP, 0, 0, {0, 0, -0.1f}}, {WXK_PAGEDOWN, 0, 0, {0, 0, 0.1f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    float before[4], expected[4], spin[4];
    for (int i = 0; i < 4; ++i) before[i] = view.GetRotation()[i];
    const std::array<float, 3> off0 = view.GetOffset();
    Trackball(spin, 0, 0, c.dx, c.dy);
    AddQuaternions(spin, before, expected);
    --gQuatAddCount;  // that composition was the test's own
    EXPECT_TRUE(Key(view, wxEVT_KEY_DOWN, c.code)) << "a key it acts on is not skipped";
    ExpectRotation(view.GetRotation(), expected);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(view.GetOffset()[i], off0[i] + c.offset[i], 1e-6f);
  }
  // 8 then 2: back where it was.
  float start[4];
  for (int i = 0; i < 4; ++i) start[i] = view.GetRotation()[i];
  Key(view, wxEVT_KEY_DOWN, '8');
  Key(view, wxEVT_KEY_DOWN, '2');
  ExpectRotation(view.GetRotation(), start, 1e-5f);

  // The arrows do nothing and go on (the old toolkit's numbers of Page Up
  // and Insert are Left and NUMPAD0 now), as do other keys.
  const std::array<float, 3> off = view.GetOffset();
  for (int code : {int(WXK_LEFT), int(WXK_RIGHT), int(WXK_UP), int(WXK_DOWN), int(WXK_NUMPAD0),
                   int('x')})
    EXPECT_FALSE(Key(view, wxEVT_KEY_DOWN, code)) << code;
  EXPECT_EQ(view.GetOffset(), off);
  ExpectRotation(view.GetRotation(), start, 1e-5f);

  // Zoom: '+' arrives as a character, '-' as a key-down.
  EXPECT_FALSE(Key(view, wxEVT_KEY_DOWN, '=', true)) << "Shift+= goes on to become '+'";
  EXPECT_TRUE(Key(view, wxEVT_CHAR, '+'));
  EXPECT_FLOAT_EQ(view.GetDistance(), 60.f * 0.95f);
  EXPECT_TRUE(Key(view, wxEVT_KEY_DOWN, '-'));
  EXPECT_FLOAT_EQ(view.GetDistance(), 60.f * 0.95f * 1.05f);

  // The zoom keys' clipping planes: from 1 to distance + 100, and from
  // distance - 100 once the eye is farther than 100 A.
  auto planes = [&] {
    EXPECT_TRUE(view.MakeCurrent());
    GLdouble m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    return std::make_pair(m[14] / (m[10] - 1), m[14] / (m[10] + 1));
  };
  auto [nearPlane, farPlane] = planes();
  EXPECT_NEAR(nearPlane, 1.0, 1e-3);
  EXPECT_NEAR(farPlane, view.GetDistance() + 100.0, 1e-2);
  while (view.GetDistance() <= 100.f) Key(view, wxEVT_KEY_DOWN, '-');
  std::tie(nearPlane, farPlane) = planes();
  EXPECT_NEAR(nearPlane, view.GetDistance() - 100.0, 1e-2);
  EXPECT_NEAR(farPlane, view.GetDistance() + 100.0, 1e-2);
}

TEST_F(CrystalViewTest, RealKeystrokesActOnce) {
  WXGLCrystalCanvas& view = OpenView();
  FrameOf(view).Raise();
  view.SetFocus();
  ASSERT_TRUE(YieldUntil([&] { return view.HasFocus(); })) << "the view never had the focus";
  wxUIActionSimulator sim;
  sim.Char('=', wxMOD_SHIFT);
  EXPECT_TRUE(YieldUntil([&] { return view.GetDistance() != 60.f; }));
  Flush();
  EXPECT_FLOAT_EQ(view.GetDistance(), 60.f * 0.95f) << "Shift+= is '+', once";
  sim.Char('4');
  float spin[4];
  Trackball(spin, 0, 0, -0.05f, 0);
  EXPECT_TRUE(YieldUntil([&] { return view.GetRotation()[3] != 1.f; }));
  Flush();
  SCOPED_TRACE("'4' turns once");
  ExpectRotation(view.GetRotation(), spin);
}

TEST_F(CrystalViewTest, DragsRotatePanAndZoom) {
  WXGLCrystalCanvas& view = OpenView();
  int w, h;
  view.GetClientSize(&w, &h);
  ASSERT_GT(w, 30);
  ASSERT_GT(h, 30);
  // Left drag: the trackball between the two points in device coordinates.
  Mouse(view, wxEVT_LEFT_DOWN, 100, 100, true, false);
  Mouse(view, wxEVT_MOTION, 130, 90, true, false);
  float spin[4];
  auto ndc = [&](float x, float y, float& nx, float& ny) {
    nx = (2.f * x - w) / (w + 0.001f);
    ny = (h - 2.f * y) / (h + 0.001f);
  };
  float ax, ay, bx, by;
  ndc(100, 100, ax, ay);
  ndc(130, 90, bx, by);
  Trackball(spin, ax, ay, bx, by);
  ExpectRotation(view.GetRotation(), spin);
  Mouse(view, wxEVT_LEFT_UP, 130, 90, false, false);

  // Shift and left: the point under the pointer follows it.
  float px = 130, py = 90, pz = 0;
  view.UnProject(px, py, pz);
  Mouse(view, wxEVT_LEFT_DOWN, 130, 90, true, false, false, true);
  Mouse(view, wxEVT_MOTION, 160, 140, true, false, false, true);
  float qx = 160, qy = 140, qz = 0;
  view.UnProject(qx, qy, qz);
  EXPECT_NEAR(qx, px, 1e-3f);
  EXPECT_NEAR(qy, py, 1e-3f);
  EXPECT_NEAR(qz, pz, 1e-3f);
  ExpectRotation(view.GetRotation(), spin);  // a pan does not turn
  EXPECT_NE(view.StatusText(), "Center@(0.500,0.500,0.500)") << "the centre moved";
  Mouse(view, wxEVT_LEFT_UP, 160, 140, false, false);

  // Middle: up moves the eye away, left widens the field.
  Mouse(view, wxEVT_MIDDLE_DOWN, 200, 200, false, true);
  Mouse(view, wxEVT_MOTION, 190, 180, false, true);
  const float dy = 20.f / h, dx = 10.f / w;
  EXPECT_NEAR(view.GetDistance(), 60.f * (1 + dy) / (1 + dx), 1e-4f);
  EXPECT_NEAR(view.GetFieldOfView(), 15.f * (1 + dx), 1e-5f);
  // A step from far outside the window cannot turn the view inside out.
  Mouse(view, wxEVT_MOTION, 190 + 3 * w, 180, false, true);
  EXPECT_GT(view.GetDistance(), 0.f);
  EXPECT_GT(view.GetFieldOfView(), 0.f);
  Mouse(view, wxEVT_MIDDLE_UP, 190, 180, false, false);

  // The menu pops up at the pointer on the right press only; a click gives
  // the view the focus.
  std::vector<wxPoint> popups;
  WXVeskMenuBar::SetPopupFunction([&](wxWindow& w2, wxMenu& m, const wxPoint& pos) {
    EXPECT_EQ(&w2, &view);
    EXPECT_EQ(&m, view.GetPopupMenu());
    popups.push_back(pos);
  });
  Mouse(view, wxEVT_RIGHT_DOWN, 40, 50, false, false, true);
  Mouse(view, wxEVT_MOTION, 45, 55, false, false, true);
  Mouse(view, wxEVT_RIGHT_UP, 45, 55, false, false, false);
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0], wxPoint(40, 50));
  EXPECT_NEAR(view.GetDistance(), 60.f * (1 + dy) / (1 + dx), 1e-4f) << "a right drag does nothing";
}

// ---- the dialogs -------------------------------------------------------------

// Answers the box dialog: types the six texts and presses OK; the dialog
// ends with OK only if it took them, and the message shown (if any) is kept.
class TypeBox : public wxExpectModalBase<UserSelectBoundingBox, TypeBox> {
 public:
  TypeBox(std::vector<std::string> texts, bool* taken) : mTexts(std::move(texts)), mpTaken(taken) {}

 protected:
  int OnInvoked(UserSelectBoundingBox* dlg) const override {
    for (int i = 0; i < 6; ++i) dlg->GetText(i)->SetValue(wxString::FromUTF8(mTexts[i]));
    *mpTaken = dlg->ReadValues();
    return *mpTaken ? wxID_OK : wxID_CANCEL;
  }

 private:
  std::vector<std::string> mTexts;
  bool* mpTaken;
};

// A message box answered with OK, text and title kept.
class SeeMessage : public wxExpectModalBase<wxMessageDialog, SeeMessage> {
 public:
  SeeMessage(std::string* text, std::string* title) : mpText(text), mpTitle(title) {}

 protected:
  int OnInvoked(wxMessageDialog* dlg) const override {
    *mpText = dlg->GetMessage().utf8_string();
    *mpTitle = dlg->GetTitle().utf8_string();
    return wxID_OK;
  }

 private:
  std::string *mpText, *mpTitle;
};

TEST_F(CrystalViewTest, TheBoxDialogTakesNumbersInOrderAndRefusesTheRest) {
  UserSelectBoundingBox dlg(mpFrame, "Set bounding box", -0.1f, 1.1f, 0.f, 1.f, 0.f, 1.f);
  EXPECT_EQ(dlg.GetText(0)->GetValue(), "-0.100000");
  EXPECT_EQ(dlg.GetText(1)->GetValue(), "1.100000");
  struct Case {
    std::vector<std::string> texts;
    std::string message, title;  // empty: taken
    BBox box;
  };
  const Case cases[] = {
      {{"1.2", "-0.2", "0", "1", "0", "1"}, "", "", {-0.2f, 1.2f, 0, 1, 0, 1}},
      {{" 0.25abc", "1", "-1", "2", "0.5", "0.75"}, "", "", {0.25f, 1, -1, 2, 0.5f, 0.75f}},
      {{"-10", "10", "0", "1", "0", "1"}, "", "", {-10, 10, 0, 1, 0, 1}},
      {{"0.5", "0.5", "0", "1", "0", "1"}, "Sorry, Xmin must be less than Xmax!",
       "Zero bounding volume", {}},
      {{"abc", "1", "0", "1", "0", "1"}, "Invalid value for Xmin!", "Bounding volume error", {}},
      {{"0", "", "0", "1", "0", "1"}, "Invalid value for Xmax!", "Bounding volume error", {}},
      {{"0", "nan", "0", "1", "0", "1"}, "Invalid value for Xmax!", "Bounding volume error", {}},
      {{"0", "1", "inf", "1", "0", "1"}, "Invalid value for Ymin!", "Bounding volume error", {}},
      {{"0", "1", "0", "1", "1e39", "1"}, "Invalid value for Zmin!", "Bounding volume error", {}},
      // x is inverted and put in order, then y is read.
      {{"1", "0", "x", "1", "0", "1"}, "Invalid value for Ymin!", "Bounding volume error", {}},
      {{"0", "1", "0", "1", "2", "2"}, "Sorry, Zmin must be less than Zmax!",
       "Zero bounding volume", {}},
      // A box the view could not draw in reasonable time.
      {{"0", "1000", "0", "1", "0", "1"},
       "Sorry, Xmin and Xmax must lie between -10 and 10 (cells)!", "Bounding volume error", {}},
      {{"0", "1", "-10.5", "1", "0", "1"},
       "Sorry, Ymin and Ymax must lie between -10 and 10 (cells)!", "Bounding volume error", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts[0] + " " + c.texts[1] + " " + c.texts[2]);
    for (int i = 0; i < 6; ++i) dlg.GetText(i)->SetValue(wxString::FromUTF8(c.texts[i]));
    std::string text, title;
    bool taken = false;
    if (c.message.empty()) {
      taken = dlg.ReadValues();
    } else {
      wxTEST_DIALOG(taken = dlg.ReadValues(), SeeMessage(&text, &title));
    }
    EXPECT_EQ(taken, c.message.empty());
    EXPECT_EQ(text, c.message);
    EXPECT_EQ(title, c.title);
    if (taken) {
      const BBox b = dlg.GetBBox();
      EXPECT_FLOAT_EQ(b.xMin, c.box.xMin);
      EXPECT_FLOAT_EQ(b.xMax, c.box.xMax);
      EXPECT_FLOAT_EQ(b.yMin, c.box.yMin);
      EXPECT_FLOAT_EQ(b.yMax, c.box.yMax);
      EXPECT_FLOAT_EQ(b.zMin, c.box.zMin);
      EXPECT_FLOAT_EQ(b.zMax, c.box.zMax);
    }
  }
  // The texts stay as typed (an inverted pair is put in order in the box only).
  EXPECT_EQ(dlg.GetText(3)->GetValue(), "1");
}

TEST_F(CrystalViewTest, ThePositionDialogRefusesWhatIsNotANumber) {
  UserXYZBox dlg(mpFrame, "Set position", 0.5f, 0.25f, 1.f / 3.f);
  EXPECT_EQ(dlg.GetText(0)->GetValue(), "0.500");
  EXPECT_EQ(dlg.GetText(2)->GetValue(), "0.333");
  dlg.GetText(1)->SetValue("nan");
  std::string text, title;
  bool taken = true;
  wxTEST_DIALOG(taken = dlg.ReadValues(), SeeMessage(&text, &title));
  EXPECT_FALSE(taken);
  EXPECT_EQ(text, "Invalid value for Y!");
  EXPECT_EQ(title, "Position error");
  dlg.GetText(1)->SetValue("-7.5e-1 cells");
  EXPECT_TRUE(dlg.ReadValues());
  EXPECT_FLOAT_EQ(dlg.GetXYZ()[1], -0.75f);
  EXPECT_FLOAT_EQ(dlg.GetXYZ()[0], 0.5f);
}

TEST_F(CrystalViewTest, DisplayLimitsAndViewCentreThroughTheirDialogs) {
  WXGLCrystalCanvas& view = OpenView();
  bool taken = false;
  wxTEST_DIALOG(Menu(view, Ids().ID_GL_CHANGE_LIMITS),
                TypeBox({"0.6", "0", "0", "1", "0", "1"}, &taken));
  EXPECT_TRUE(taken);
  BBox b = view.GetCrystalBBox();
  EXPECT_FLOAT_EQ(b.xMin, 0.f);
  EXPECT_FLOAT_EQ(b.xMax, 0.6f);
  // Only the red atom (x = 0.3) is left in the box.
  ColourCount c = CountColours(Render(view));
  EXPECT_GT(c.red, 30);
  EXPECT_EQ(c.blue, 0);
  // A GUI-thread update of the panel keeps the view's box.
  mpPanel->VeskUpdate();
  Flush();
  c = CountColours(Render(view));
  EXPECT_EQ(c.blue, 0);
  // A refused box (the user then cancels) leaves the view as it was.
  wxTEST_DIALOG(Menu(view, Ids().ID_GL_CHANGE_LIMITS),
                TypeBox({"0", "1000", "0", "1", "0", "1"}, &taken),
                wxExpectModal<wxMessageDialog>(wxID_OK));
  EXPECT_FALSE(taken);
  b = view.GetCrystalBBox();
  EXPECT_FLOAT_EQ(b.xMax, 0.6f);

  // The centre: the dialog shows the status values; a point typed in comes
  // to the view centre.
  class TypeXYZ : public wxExpectModalBase<UserXYZBox, TypeXYZ> {
   protected:
    int OnInvoked(UserXYZBox* dlg) const override {
      EXPECT_EQ(dlg->GetText(0)->GetValue(), "0.500");
      dlg->GetText(0)->SetValue("0.25");
      dlg->GetText(1)->SetValue("0.5");
      dlg->GetText(2)->SetValue("0.75");
      return dlg->ReadValues() ? wxID_OK : wxID_CANCEL;
    }
  };
  wxTEST_DIALOG(Menu(view, Ids().ID_GL_SET_VIEW_CENTRE), TypeXYZ());
  EXPECT_EQ(view.StatusText(), "Center@(0.250,0.500,0.750)");
  // 0.25 of a = 8 A is the offset's x: 0.5 - 0.25 cells.
  EXPECT_NEAR(view.GetOffset()[0], 2.f, 1e-5f);
  EXPECT_NEAR(view.GetOffset()[2], -2.5f, 1e-5f);
}

// ---- a picture to look at ----------------------------------------------------

TEST_F(CrystalViewTest, AMoleculeCrystalIsDrawnForAPersonToLookAt) {
  // Two SO4 tetrahedra and an octahedron in the cell.
  auto* s = new ScatteringPowerAtom("S", "S", 0.74f);
  auto* o = new ScatteringPowerAtom("Oxy", "O", 1.87f);
  mpCrystal->AddScatteringPower(s);
  mpCrystal->AddScatteringPower(o);
  const std::array<float, 3> places[] = {{0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.3f}};
  for (const auto& p : places) {
    Molecule* m = MakeTetrahedron(*mpCrystal, "SO4", s, o, 1.5f);
    m->SetX(p[0]);
    m->SetY(p[1]);
    m->SetZ(p[2]);
    mpCrystal->AddScatterer(m);
  }
  Molecule* oct = MakeOctahedron(*mpCrystal, "SO6", s, o, 1.5f);
  oct->SetX(0.5f);
  oct->SetY(0.2f);
  oct->SetZ(0.8f);
  mpCrystal->AddScatterer(oct);
  WXGLCrystalCanvas& view = OpenView();
  // Turned about 36 degrees about b and 21 about a.
  for (int i = 0; i < 10; ++i) Key(view, wxEVT_KEY_DOWN, '4');
  for (int i = 0; i < 6; ++i) Key(view, wxEVT_KEY_DOWN, '8');
  int w = 0, h = 0;
  std::vector<unsigned char> rgb = view.RenderToPixels(w, h);
  ASSERT_EQ(rgb.size(), static_cast<std::size_t>(w) * h * 3);
  EXPECT_GT(CountColours(rgb).other + CountColours(rgb).red, 500);
  // GL rows run bottom-up; the image top-down.
  wxImage image(w, h);
  for (int y = 0; y < h; ++y)
    std::copy_n(rgb.data() + static_cast<std::size_t>(h - 1 - y) * w * 3, w * 3,
                image.GetData() + static_cast<std::size_t>(y) * w * 3);
  const std::string folder = DREL_SHOTS_DIR;
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/crystal-view-molecules.png";
  EXPECT_TRUE(image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG)) << path;
}


}  // namespace
