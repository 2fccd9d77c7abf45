/*
 * Lets a user look at a crystal in an OpenGL window: input handlers change a small view state and
 * ask for a repaint, and the paint turns that state into matrices under which ready-made display
 * lists are replayed. OnPaint and RenderToPixels take the same steps in the same order: lists not
 * busy, context current, InitGL once, a compile if the lists are stale, then DrawScene. OnSize,
 * SetZoomProjection and UnProject can be called at other times, so they start with MakeCurrent and
 * leave GL alone when it fails. Offsets are kept in Angstrom while the position dialog and the
 * status text use fractional coordinates, with Crystal converting between them.
 */
#include "gui/wxCrystalGL.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Trace.h"
#include "gui/GuiRunState.h"
#include "gui/trackball.h"
#include "gui/wxCrystal.h"
#include "gui/wxVeskObj.h"
#include "model/Crystal.h"
#include "model/GlutInit.h"

namespace Varnex {

// ---- Dialogs ------------------------------------------------------------------

bool ReadDialogNumber(const wxString& text, float& value) {
  // Kept in a named string because end points into its buffer and is compared with it below.
  // strtod and the snprintf in Format follow the same C locale, so a number the dialog printed
  // reads back with the same decimal sign.
  const std::string s = text.utf8_string();
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  if (end == s.c_str()) return false;
  // The range is tested on the double, before the cast, because converting a double outside the
  // float range is undefined. "1e39" is finite but above FLT_MAX, so it is refused here; value is
  // written only on success.
  if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return false;
  value = static_cast<float>(d);
  return true;
}

namespace {

// 64 bytes hold any finite float in the formats used here: FLT_MAX with "%f" takes 39 digits, a
// point and 6 decimals, 48 bytes with a sign and the terminating zero.
wxString Format(const char* format, float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, static_cast<double>(v));
  return wxString::FromUTF8(buf);
}

// The frame both dialogs share: spacer, message, spacer, the grid of
// fields, spacer, the OK and Cancel buttons.
void LayOutDialog(wxDialog& dialog, const char* message, wxFlexGridSizer* grid) {
  // Nothing here is deleted by hand: the controls are children of the dialog, and SetSizer hands
  // it the top sizer, which owns the nested ones.
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(10, 10);
  top->Add(new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(message)), 0,
           wxALIGN_CENTER_HORIZONTAL);
  top->Add(10, 10);
  top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL);
  top->Add(20, 20);
  auto* buttons = new wxFlexGridSizer(1, 2, 10, 10);
  buttons->Add(new wxButton(&dialog, wxID_OK, "OK"), 0, wxALIGN_CENTER_VERTICAL);
  buttons->Add(new wxButton(&dialog, wxID_CANCEL, "Cancel"), 0, wxALIGN_CENTER_VERTICAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
  dialog.SetSizer(top);
  dialog.SetAutoLayout(true);
  dialog.Layout();
}

wxTextCtrl* AddNumberCtrl(wxDialog& dialog, wxFlexGridSizer& grid, const char* format, float v) {
  auto* ctrl = new wxTextCtrl(&dialog, wxID_ANY, Format(format, v));
  grid.Add(ctrl, 0, wxALIGN_CENTER_VERTICAL);
  return ctrl;
}

// Shows why a dialog's values are refused; false, for the caller to return.
bool Refuse(wxWindow* parent, const std::string& text, const char* title) {
  wxMessageBox(wxString::FromUTF8(text), title, wxOK, parent);
  return false;
}

}  // namespace

UserSelectBoundingBox::UserSelectBoundingBox(wxWindow* parent, const char* message, float xMin,
                                             float xMax, float yMin, float yMax, float zMin,
                                             float zMax)
    : wxDialog(parent, wxID_ANY, "Set bounding box", wxDefaultPosition, wxSize(250, 250)),
      mBBox{xMin, xMax, yMin, yMax, zMin, zMax} {
  // Cells fill row by row in the order of the Add calls, so the empty text takes the corner above
  // the axis names and keeps the headings over their columns.
  auto* grid = new wxFlexGridSizer(4, 3, 10, 10);
  grid->Add(new wxStaticText(this, wxID_ANY, ""), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(this, wxID_ANY, "minimum"), 0, wxALIGN_CENTER);
  grid->Add(new wxStaticText(this, wxID_ANY, "maximum"), 0, wxALIGN_CENTER);
  const float values[6] = {xMin, xMax, yMin, yMax, zMin, zMax};
  const char* axes[3] = {"a", "b", "c"};
  for (int axis = 0; axis < 3; ++axis) {
    grid->Add(new wxStaticText(this, wxID_ANY, axes[axis]), 0, wxALIGN_CENTER_VERTICAL);
    // Column k is 0 for the minimum and 1 for the maximum, so the maximum along b goes to index 2
    // * 1 + 1 = 3, which is yMax. ReadValues relies on the same layout.
    for (int k = 0; k < 2; ++k)
      mpText[2 * axis + k] = AddNumberCtrl(*this, *grid, "%f", values[2 * axis + k]);
  }
  LayOutDialog(*this, message, grid);
  // OnOk does not skip the event, so the default OK handling of wxDialog does not run and refused
  // texts leave the dialog open. Cancel is not bound and keeps its default behaviour.
  Bind(wxEVT_BUTTON, &UserSelectBoundingBox::OnOk, this, wxID_OK);
}

void UserSelectBoundingBox::OnOk(wxCommandEvent&) {
  if (ReadValues()) EndModal(wxID_OK);
}

// Writes straight into mBBox as it reads, so a refusal on a later axis leaves the earlier axes
// already changed. The box is therefore to be used only after the dialog has ended with wxID_OK.
bool UserSelectBoundingBox::ReadValues() {
  float* out[6] = {&mBBox.xMin, &mBBox.xMax, &mBBox.yMin, &mBBox.yMax, &mBBox.zMin, &mBBox.zMax};
  const char* names[3] = {"X", "Y", "Z"};
  for (int axis = 0; axis < 3; ++axis) {
    const std::string n = names[axis];
    float& lo = *out[2 * axis];
    float& hi = *out[2 * axis + 1];
    if (!ReadDialogNumber(mpText[2 * axis]->GetValue(), lo))
      return Refuse(this, "Invalid value for " + n + "min!", "Bounding volume error");
    if (!ReadDialogNumber(mpText[2 * axis + 1]->GetValue(), hi))
      return Refuse(this, "Invalid value for " + n + "max!", "Bounding volume error");
    if (lo == hi)
      return Refuse(this, "Sorry, " + n + "min must be less than " + n + "max!",
                    "Zero bounding volume");
    // Ordering the pair first lets the range test look at lo only for the lower bound and at hi
    // only for the upper one. Typed as 12 and 3, the pair becomes 3 and 12, and 12 is refused.
    if (lo > hi) std::swap(lo, hi);
    // The view draws every cell of the box: keep it to a size it can draw.
    if (lo < -kMaxBoxCells || hi > kMaxBoxCells)
      return Refuse(this,
                    "Sorry, " + n + "min and " + n + "max must lie between -10 and 10 (cells)!",
                    "Bounding volume error");
  }
  return true;
}

UserXYZBox::UserXYZBox(wxWindow* parent, const char* message, float x, float y, float z)
    : wxDialog(parent, wxID_ANY, "Set position", wxDefaultPosition, wxSize(250, 250)),
      mXYZ{x, y, z} {
  auto* grid = new wxFlexGridSizer(3, 2, 10, 10);
  const char* axes[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) {
    grid->Add(new wxStaticText(this, wxID_ANY, axes[i]), 0, wxALIGN_CENTER_VERTICAL);
    // The field shows three decimals and OK reads the text back, so 0.12345 left untouched comes
    // out as 0.123.
    mpText[i] = AddNumberCtrl(*this, *grid, "%.3f", mXYZ[i]);
  }
  LayOutDialog(*this, message, grid);
  Bind(wxEVT_BUTTON, &UserXYZBox::OnOk, this, wxID_OK);
}

void UserXYZBox::OnOk(wxCommandEvent&) {
  if (ReadValues()) EndModal(wxID_OK);
}

// Any finite number is accepted, as a point has no cell limit like that of the box. Values before
// the first refused one are already stored in mXYZ.
bool UserXYZBox::ReadValues() {
  const char* names[3] = {"X", "Y", "Z"};
  for (int i = 0; i < 3; ++i)
    if (!ReadDialogNumber(mpText[i]->GetValue(), mXYZ[i]))
      return Refuse(this, std::string("Invalid value for ") + names[i] + "!", "Position error");
  return true;
}

// ---- The view -------------------------------------------------------------------

namespace {

// RGBA, double-buffered, with a depth buffer: the view swaps buffers and
// tests depth.
wxGLAttributes ViewAttributes() {
  wxGLAttributes attributes;
  attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(16).EndList();
  return attributes;
}

// One step of a rotation key, and of an offset key (Angstrom).
constexpr float kKeyRotation = 0.05f;
constexpr float kKeyOffset = 0.1f;

}  // namespace

// Sets up the window, menu and event bindings but no GL state of the view: the window may not be
// on screen yet, so that part waits in InitGL for the first paint or pixel read.
WXGLCrystalCanvas::WXGLCrystalCanvas(WXCrystal* panel, wxFrame* parent, wxWindowID id,
                                     const wxPoint& pos, const wxSize& size)
    // The frame keeps its own style; the view asks for every key, so that
    // arrows, Home and Page keys reach it instead of moving the focus.
    : wxGLCanvas(parent, ViewAttributes(), id, pos, size, wxWANTS_CHARS, "GLCanvas"),
      mpFrame(parent),
      mpWXCrystal(panel),
      mpContext(new wxGLContext(this)) {
  // The labels are drawn with GLUT's bitmap fonts.
  EnsureGlutInit();
  // Set here rather than at the first paint, so that a turn made before
  // the view is first drawn is kept.
  Trackball(mRotation, 0.f, 0.f, 0.f, 0.f);
  BuildMenu();

  const WXCrystalIds& ids = CrystalIds();
  Bind(wxEVT_SIZE, &WXGLCrystalCanvas::OnSize, this);
  Bind(wxEVT_PAINT, &WXGLCrystalCanvas::OnPaint, this);
  Bind(wxEVT_ERASE_BACKGROUND, &WXGLCrystalCanvas::OnEraseBackground, this);
  for (const auto& type :
       {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
        wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION,
        wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW})
    Bind(type, &WXGLCrystalCanvas::OnMouse, this);
  // Both key events go to one handler. A key it handles stops at the key-down; one it skips can
  // come back as a character and be matched then.
  Bind(wxEVT_KEY_DOWN, &WXGLCrystalCanvas::OnKeyDown, this);
  Bind(wxEVT_CHAR, &WXGLCrystalCanvas::OnKeyDown, this);
  Bind(wxEVT_KEY_UP, &WXGLCrystalCanvas::OnKeyUp, this);
  Bind(wxEVT_UPDATE_UI, &WXGLCrystalCanvas::OnUpdateUI, this, ids.ID_GL_UPDATE_UI);

  // Menu commands run guarded: pending input validated first, a failure
  // shown in a box.
  auto command = [this](void (WXGLCrystalCanvas::*handler)(wxCommandEvent&), int itemId) {
    // handler is captured by value because the binding outlives this call of command, whose
    // parameter it is.
    auto run = [this, handler](wxCommandEvent& e) {
      RunVeskCommand(this, [&] { (this->*handler)(e); }, true);
    };
    Bind(wxEVT_MENU, run, itemId);
  };
  command(&WXGLCrystalCanvas::OnUpdate, ids.ID_GL_UPDATE);
  command(&WXGLCrystalCanvas::OnChangeLimits, ids.ID_GL_CHANGE_LIMITS);
  command(&WXGLCrystalCanvas::OnToggleCrystal, ids.ID_GL_SHOW_CRYSTAL);
  command(&WXGLCrystalCanvas::OnToggleAtomLabels, ids.ID_GL_SHOW_ATOM_LABELS);
  command(&WXGLCrystalCanvas::OnToggleCursor, ids.ID_GL_SHOW_CURSOR);
  command(&WXGLCrystalCanvas::OnSetCursor, ids.ID_GL_SET_VIEW_CENTRE);
  command(&WXGLCrystalCanvas::OnLoadFourier, ids.ID_GL_LOAD_FOURIER);
  command(&WXGLCrystalCanvas::OnChangeContourValue, ids.ID_GL_CHANGE_CONTOUR);
  command(&WXGLCrystalCanvas::OnAddContourValue, ids.ID_GL_ADD_CONTOUR);
  command(&WXGLCrystalCanvas::OnToggleFourier, ids.ID_GL_SHOW_FOURIER);
  command(&WXGLCrystalCanvas::OnChangeFourierColour, ids.ID_GL_FOURIER_COLOUR);
  command(&WXGLCrystalCanvas::OnToggleWireFrame, ids.ID_GL_WIREFRAME);
  command(&WXGLCrystalCanvas::OnUnloadFourier, ids.ID_GL_UNLOAD_FOURIER);
  command(&WXGLCrystalCanvas::OnFourierChangeBbox, ids.ID_GL_FOURIER_LIMITS);
}

// The order matters: the panel is told first, while the view is still whole, and the context goes
// last because the map lists freed by DeleteMaps live in it. mpWXCrystal is null here when the
// panel detached itself earlier.
WXGLCrystalCanvas::~WXGLCrystalCanvas() {
  if (mpWXCrystal != nullptr) mpWXCrystal->NotifyCrystalGLDelete();
  DeleteMaps();
  delete mpMenu;
  // The crystal's lists live in this context and go with it.
  delete mpContext;
}

void WXGLCrystalCanvas::BuildMenu() {
  const WXCrystalIds& ids = CrystalIds();
  mpMenu = new wxMenu("Crystal");
  mpMenu->Append(ids.ID_GL_UPDATE, "&Update");
  mpMenu->Append(ids.ID_GL_CHANGE_LIMITS, "Change display &Limits");
  // The starting labels must agree with the starting flags: crystal, labels and maps begin shown
  // and so read "Hide", the cursor begins hidden and reads "Show". Toggle sets a label only when
  // its item is chosen, so a mismatch here would stay until then.
  mpMenu->Append(ids.ID_GL_SHOW_CRYSTAL, "Hide Crystal");
  mpMenu->Append(ids.ID_GL_SHOW_ATOM_LABELS, "Hide Atom Labels");
  mpMenu->Append(ids.ID_GL_SHOW_CURSOR, "Show Cursor");
  mpMenu->Append(ids.ID_GL_SET_VIEW_CENTRE, "Set view cntr and cursor pos.");
  mpMenu->AppendSeparator();
  mpMenu->Append(ids.ID_GL_LOAD_FOURIER, "Load Fourier Map");
  const std::pair<int, const char*> mapItems[] = {
      {ids.ID_GL_CHANGE_CONTOUR, "Change Contour Value"},
      {ids.ID_GL_ADD_CONTOUR, "Add Contour Value"},
      {ids.ID_GL_SHOW_FOURIER, "Hide Fourier Map"},
      {ids.ID_GL_FOURIER_COLOUR, "Change Fourier Color"},
      {ids.ID_GL_WIREFRAME, "Toggle WireFrame/Filled"},
      {ids.ID_GL_UNLOAD_FOURIER, "Unload Fourier Map(s)"},
      {ids.ID_GL_FOURIER_LIMITS, "Change Fourier Limits"}};
  // The map items wait for a map.
  for (const auto& [id, text] : mapItems) {
    mpMenu->Append(id, text);
    mpMenu->Enable(id, false);
  }
}

// Dereferences the panel without a test, so callers check mpWXCrystal for null first.
Crystal& WXGLCrystalCanvas::GetCrystal() const { return mpWXCrystal->GetCrystal(); }

bool WXGLCrystalCanvas::MakeCurrent() {
  if (mpContext == nullptr || !IsShownOnScreen()) return false;
  return SetCurrent(*mpContext);
}

// Queues a copy of the event instead of refreshing at once, so InitGL can call this in the middle
// of a paint and have the repaint come after it. The identifier must be the one bound to
// OnUpdateUI in the constructor.
void WXGLCrystalCanvas::VeskUpdate() {
  wxUpdateUIEvent event(CrystalIds().ID_GL_UPDATE_UI);
  event.SetEventObject(this);
  AddPendingEvent(event);
}

void WXGLCrystalCanvas::OnUpdateUI(wxUpdateUIEvent&) { RedrawWithoutErase(); }

void WXGLCrystalCanvas::InitGL() {
  if (!MakeCurrent()) return;
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  // Polygons seen from behind are lit with their normals reversed instead of staying dark.
  glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 1.0f);
  const GLfloat ambient[] = {0.4f, 0.4f, 0.4f, 1.f};
  const GLfloat diffuse[] = {0.6f, 0.6f, 0.6f, 1.f};
  const GLfloat specular[] = {0.2f, 0.2f, 0.2f, 1.f};
  // Directional, set with the identity model-view matrix: fixed to the
  // viewer, from the upper left on the viewer's side.
  const GLfloat position[] = {-10.f, 10.f, 10.f, 0.f};
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Every colour is set because, unlike GL_LIGHT0, GL_LIGHT1 starts with black diffuse and
  // specular light.
  glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT1, GL_SPECULAR, specular);
  glLightfv(GL_LIGHT1, GL_POSITION, position);
  glEnable(GL_LIGHT1);
  glEnable(GL_NORMALIZE);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  wxSizeEvent size(GetSize(), GetId());
  // Called directly because size events that came before the window was on screen returned without
  // setting a viewport or projection.
  OnSize(size);
  VeskUpdate();
}

void WXGLCrystalCanvas::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (!MakeCurrent()) return;
  // An empty window gets an identity projection, as it has no usable aspect ratio. The field of
  // view is the vertical angle in degrees: at the starting values, 15 degrees at distance 60, the
  // plane through the view centre shows 2 * 60 * tan(7.5) = 15.8 Angstrom of height.
  int w, h;
  GetClientSize(&w, &h);
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (w > 0 && h > 0)
    gluPerspective(mFieldOfView, static_cast<double>(w) / h, 1.0, 2.0 * mDistance);
}

void WXGLCrystalCanvas::SetZoomProjection(float nearThreshold) {
  int w, h;
  GetClientSize(&w, &h);
  if (!MakeCurrent()) return;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The near plane must stay above zero, so the threshold may not be below 100. At distance 150
  // the planes are 50 and 250; at distance 60 they are 1 and 160. With the mouse's threshold of
  // 101 the near plane is never under 1.
  const double nearPlane = mDistance > nearThreshold ? mDistance - 100.0 : 1.0;
  if (w > 0 && h > 0)
    gluPerspective(mFieldOfView, static_cast<double>(w) / h, nearPlane, mDistance + 100.0);
}

void WXGLCrystalCanvas::OnPaint(wxPaintEvent&) {
  // The paint DC validates the damaged region, also for a dropped paint.
  wxPaintDC dc(this);
  if (mpWXCrystal != nullptr && mpWXCrystal->IsGLListBusy()) return;
  if (!MakeCurrent()) return;
  if (!mGLInitDone) {
    mGLInitDone = true;
    InitGL();
  }
  // The flag is not cleared here but through SetCrystalListsStale, so a compile that could not be
  // done leaves it set.
  if (mCrystalListsStale && mpWXCrystal != nullptr) mpWXCrystal->CompileGLLists(false);
  // DrawScene has cleared only the back buffer when it gives up; returning without a swap keeps
  // the previous picture on screen.
  if (!DrawScene()) return;
  glFlush();
  SwapBuffers();
}

bool WXGLCrystalCanvas::DrawScene() {
  float m[16];
  BuildRotationMatrix(m, mRotation);
  glMatrixMode(GL_MODELVIEW);
  glClearColor(0.f, 0.f, 0.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  // The transformations act on a vertex from the last call to the first: it is shifted by the
  // offset, turned, then moved away from the eye. Turning after the shift is what makes the view
  // rotate about its centre, wherever the crystal has been moved.
  glTranslatef(0.f, 0.f, -mDistance);
  glMultMatrixf(m);
  glTranslatef(mOffsetX, mOffsetY, mOffsetZ);
  // Asked again although the callers already did, because a compile may have been requested since
  // then.
  if (mpWXCrystal != nullptr && mpWXCrystal->IsGLListBusy()) return false;

  if (mShowMaps && !mContourLists.empty() && mpWXCrystal != nullptr) {
    glPushMatrix();
    // Centred on the same point as the crystal drawing.
    float cx = (mCrystalBBox.xMin + mCrystalBBox.xMax) / 2.f;
    // With the default box each centre is (-0.1 + 1.1) / 2 = 0.5. The box is the crystal's, not
    // mMapBBox, so changing the map limits does not shift the maps against the atoms. The pushed
    // matrix keeps this shift away from the crystal list below.
    float cy = (mCrystalBBox.yMin + mCrystalBBox.yMax) / 2.f;
    float cz = (mCrystalBBox.zMin + mCrystalBBox.zMax) / 2.f;
    GetCrystal().FractionalToOrthonormalCoords(cx, cy, cz);
    glTranslatef(-cx, -cy, -cz);
    DrawMaps();
    glPopMatrix();
  }

  if (mShowCrystal && mpWXCrystal != nullptr) {
    // Each grab is followed by its release before the next one, and the pairs must stay matched.
    // The argument picks the list: false for the crystal, true for its labels.
    glCallList(mpWXCrystal->GrabCrystalGLDisplayList(false));
    mpWXCrystal->ReleaseCrystalGLDisplayList();
    if (mShowAtomLabels) {
      // 0.3 A to the left on the screen and 1 A nearer than the atoms.
      glLoadIdentity();
      // As the outermost transformation, this shift is along the screen axes whatever the
      // orientation. At distance 60 the labels' centre lies at z = -59, so the depth test lets the
      // text win over the atom it belongs to. The matrix is not restored, which is why the cursor
      // starts again from the identity.
      glTranslatef(-0.3f, 0.f, 1.f - mDistance);
      glMultMatrixf(m);
      glTranslatef(mOffsetX, mOffsetY, mOffsetZ);
      glCallList(mpWXCrystal->GrabCrystalGLDisplayList(true));
      mpWXCrystal->ReleaseCrystalGLDisplayList();
    }
  }

  if (mShowCursor) {
    // At the view centre, the point about which the view turns.
    glLoadIdentity();
    glTranslatef(0.f, 0.f, -mDistance);
    glMultMatrixf(m);
    const GLfloat none[] = {0.f, 0.f, 0.f, 0.f};
    const GLfloat white[] = {1.f, 1.f, 1.f, 1.f};
    // Lighting is still on and the lines set no normals, so emission alone gives them an even
    // white that does not depend on the light.
    glMaterialfv(GL_FRONT, GL_AMBIENT, none);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, none);
    glMaterialfv(GL_FRONT, GL_SPECULAR, none);
    glMaterialfv(GL_FRONT, GL_EMISSION, white);
    glMaterialfv(GL_FRONT, GL_SHININESS, none);
    glBegin(GL_LINES);
    glVertex3f(-1.f, 0.f, 0.f);
    glVertex3f(1.f, 0.f, 0.f);
    glVertex3f(0.f, -1.f, 0.f);
    glVertex3f(0.f, 1.f, 0.f);
    glVertex3f(0.f, 0.f, -1.f);
    glVertex3f(0.f, 0.f, 1.f);
    glEnd();
  }

  // The text is set only when it differs, so repaints that leave the centre unchanged do not touch
  // the status bar.
  if (mpFrame->GetStatusBar() != nullptr) {
    const wxString text = wxString::FromUTF8(StatusText());
    if (mpFrame->GetStatusBar()->GetStatusText(0) != text) mpFrame->SetStatusText(text, 0);
  }
  return true;
}

std::string WXGLCrystalCanvas::StatusText() const {
  if (mpWXCrystal == nullptr) return "";
  // The offset moves the drawing, so the centre moves the opposite way. In a cubic cell of 10
  // Angstrom an offset of 1 along x is 0.1 in fractions, and the centre reads 0.5 - 0.1 = 0.4.
  float x = mOffsetX, y = mOffsetY, z = mOffsetZ;
  GetCrystal().OrthonormalToFractionalCoords(x, y, z);
  // 0.5 on each axis is the centre of the default display box.
  x = 0.5f - x;
  y = 0.5f - y;
  z = 0.5f - z;
  char buf[128];
  std::snprintf(buf, sizeof buf, "Center@(%5.3f,%5.3f,%5.3f)", static_cast<double>(x),
                static_cast<double>(y), static_cast<double>(z));
  std::string text = buf;
  AppendMapValues(text, x, y, z);
  return text;
}

// width and height are set even when the result is empty, so callers must test the vector and not
// the size.
std::vector<unsigned char> WXGLCrystalCanvas::RenderToPixels(int& width, int& height) {
  GetClientSize(&width, &height);
  std::vector<unsigned char> rgb;
  if (width <= 0 || height <= 0) return rgb;
  if (mpWXCrystal != nullptr && mpWXCrystal->IsGLListBusy()) return rgb;
  if (!MakeCurrent()) return rgb;
  if (!mGLInitDone) {
    mGLInitDone = true;
    InitGL();
  }
  if (mCrystalListsStale && mpWXCrystal != nullptr) mpWXCrystal->CompileGLLists(false);
  if (!DrawScene()) return rgb;
  glFinish();
  rgb.resize(static_cast<size_t>(width) * height * 3);
  glReadBuffer(GL_BACK);
  // Rows are packed without padding to match the size computed above. At width 101 a row has 303
  // bytes; the default alignment of 4 would start rows 304 bytes apart and write past the end of
  // the vector.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  // Comes after the read because the back buffer's contents are undefined once swapped.
  SwapBuffers();
  return rgb;
}

void WXGLCrystalCanvas::UnProject(float& x, float& y, float& z) {
  // On failure the arguments keep their pixel values, so a caller has to make sure the context can
  // be made current before trusting the result.
  if (!MakeCurrent()) return;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0.f, 0.f, -mDistance);
  GLdouble modelview[16], projection[16];
  GLint viewport[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, viewport);
  GLdouble wx, wy, wz;
  // A pixel alone gives a ray, not a point. Projecting the view centre yields the window depth wz
  // of its plane, and unprojecting the pixel at that depth gives the point in this plane, relative
  // to the centre.
  gluProject(0, 0, 0, modelview, projection, viewport, &wx, &wy, &wz);
  GLdouble ox, oy, oz;
  // gluUnProject counts y from the bottom. The viewport is symmetric about the centre, so a y
  // counted from the top only comes out mirrored: in a window 400 high, y = 100 lands 100 pixels
  // below the centre, and the change of sign puts it 100 above.
  gluUnProject(x, y, wz, modelview, projection, viewport, &ox, &oy, &oz);
  // Window rows run downwards.
  oy = -oy;
  float m[16];
  BuildRotationMatrix(m, mRotation);
  // Undoes DrawScene's transformations in reverse. OpenGL stores matrices by column, so m[0],
  // m[1], m[2] are the first column; taking dot products with columns applies the transpose, which
  // for a rotation is the inverse. The offset is then subtracted.
  x = static_cast<float>(m[0] * ox + m[1] * oy + m[2] * oz) - mOffsetX;
  y = static_cast<float>(m[4] * ox + m[5] * oy + m[6] * oz) - mOffsetY;
  z = static_cast<float>(m[8] * ox + m[9] * oy + m[10] * oz) - mOffsetZ;
}

void WXGLCrystalCanvas::RotateBy(float x, float y) {
  float spin[4];
  Trackball(spin, 0.f, 0.f, x, y);
  AddQuaternions(spin, mRotation, mRotation);
}

void WXGLCrystalCanvas::OnMouse(wxMouseEvent& event) {
  if (event.ButtonDown()) SetFocus();
  const float x = static_cast<float>(event.GetX());
  const float y = static_cast<float>(event.GetY());
  if (event.Dragging()) {
    int iw, ih;
    GetClientSize(&iw, &ih);
    const float w = static_cast<float>(iw), h = static_cast<float>(ih);
    if (event.LeftIsDown()) {
      if (event.ShiftDown()) {
        // Both pointer positions are unprojected before the offset changes, so the offset cancels
        // in the difference. What remains is the pointer's step in the crystal's axes, and the
        // point under the pointer follows it.
        float ax = mLastPointerX, ay = mLastPointerY, az = 0.f;
        float bx = x, by = y, bz = 0.f;
        if (MakeCurrent()) {
          UnProject(ax, ay, az);
          UnProject(bx, by, bz);
          mOffsetX += bx - ax;
          mOffsetY += by - ay;
          mOffsetZ += bz - az;
        }
      } else {
        float spin[4];
        // Maps pixels to -1..1 with y upwards: in a 400 by 400 window the pixel (300, 100) becomes
        // about (0.5, 0.5). The added 0.001 prevents a division by zero in an empty window.
        Trackball(spin, (2.f * mLastPointerX - w) / (w + 0.001f),
                  (h - 2.f * mLastPointerY) / (h + 0.001f), (2.f * x - w) / (w + 0.001f),
                  (h - 2.f * y) / (h + 0.001f));
        AddQuaternions(spin, mRotation, mRotation);
      }
      RedrawWithoutErase();
    }
    if (event.MiddleIsDown() && w > 0 && h > 0) {
      // Vertical movement changes the distance: 40 pixels up in a height of 400 takes 60 to 66.
      // Horizontal movement trades distance for angle and so changes the perspective at nearly
      // constant size: a tenth of the width to the left takes 15 degrees to 16.5 and 60 to 54.5,
      // which still shows about 15.8 Angstrom of height.
      const float dy = (mLastPointerY - y) / h;
      const float dx = (mLastPointerX - x) / w;
      // A step whose factors are not positive (a pointer more than a window
      // away, as a grabbed drag can report) would turn the view inside out.
      const float fov = mFieldOfView * (1.f + dx);
      // gluPerspective needs an angle below 180 degrees: at 170, a dx of 0.1 would give 187, so
      // both changes are dropped together.
      if (1.f + dx > 0.f && 1.f + dy > 0.f && fov < 180.f) {
        mDistance *= (1.f + dy) / (1.f + dx);
        mFieldOfView = fov;
      }
      SetZoomProjection(101.f);
      RedrawWithoutErase();
    }
  }
  if (event.RightDown()) WXVeskMenuBar::Popup(*this, *mpMenu, wxPoint(event.GetX(), event.GetY()));
  // Stored on every mouse event, not only on drags, so a drag starts from where the button went
  // down and each step is measured from the previous event.
  mLastPointerX = x;
  mLastPointerY = y;
}

void WXGLCrystalCanvas::OnKeyDown(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case '+':
      // The steps are factors, so the distance stays positive however often the key is pressed.
      // "+" then "-" does not return exactly: 60 becomes 57, then 59.85.
      mDistance *= 0.95f;
      SetZoomProjection(100.f);
      break;
    case '-':
      mDistance *= 1.05f;
      SetZoomProjection(100.f);
      break;
    case '4':
    // Key-down events report letters in upper case, so this also matches an unshifted d.
    case 'D':
      RotateBy(-kKeyRotation, 0.f);
      break;
    case '6':
    case 'F':
      RotateBy(kKeyRotation, 0.f);
      break;
    case '2':
    case 'C':
      RotateBy(0.f, -kKeyRotation);
      break;
    case '8':
    case 'R':
      RotateBy(0.f, kKeyRotation);
      break;
    case WXK_INSERT:
      // Offsets are applied before the rotation, along the crystal's own axes, so the direction on
      // screen depends on the orientation. In the unrotated view this moves the drawing up, Home
      // moves it left and Page Up moves it away.
      mOffsetY += kKeyOffset;
      break;
    case WXK_DELETE:
      mOffsetY -= kKeyOffset;
      break;
    case WXK_HOME:
      mOffsetX -= kKeyOffset;
      break;
    case WXK_END:
      mOffsetX += kKeyOffset;
      break;
    case WXK_PAGEUP:
      mOffsetZ -= kKeyOffset;
      break;
    case WXK_PAGEDOWN:
      mOffsetZ += kKeyOffset;
      break;
    default:
      // Not ours: the key-down goes on to become a character event ("+"
      // arrives only as one), and other keys keep their usual meaning.
      event.Skip();
      return;
  }
  // Not skipped: a handled key-down makes no character event, which would
  // act a second time.
  RedrawWithoutErase();
}

void WXGLCrystalCanvas::OnKeyUp(wxKeyEvent& event) {
  DebugMessage(2, "WXGLCrystalCanvas::OnKeyUp():key=" << event.GetKeyCode());
  event.Skip();
}

void WXGLCrystalCanvas::OnUpdate(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  if (mpWXCrystal == nullptr) return;
  const BBox& b = mCrystalBBox;
  mpWXCrystal->UpdateGL(false, b.xMin, b.xMax, b.yMin, b.yMax, b.zMin, b.zMax);
}

void WXGLCrystalCanvas::OnChangeLimits(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  const BBox& b = mCrystalBBox;
  UserSelectBoundingBox dialog(this,
                               "Set bounding box for display of\natoms (fractional coordinates)",
                               b.xMin, b.xMax, b.yMin, b.yMax, b.zMin, b.zMax);
  if (dialog.ShowModal() != wxID_OK) return;
  // Stored before UpdateGL and even without a panel, since DrawScene centres the maps on this box
  // and OnUpdate passes it on again.
  mCrystalBBox = dialog.GetBBox();
  const BBox& n = mCrystalBBox;
  if (mpWXCrystal != nullptr)
    mpWXCrystal->UpdateGL(false, n.xMin, n.xMax, n.yMin, n.yMax, n.zMin, n.zMax);
  VeskUpdate();
}

// The label is chosen from the old value of the flag: with mShowCursor false the item becomes
// "Hide Cursor" and the flag then turns true.
void WXGLCrystalCanvas::Toggle(bool& flag, int id, const char* showText, const char* hideText) {
  // The item names what choosing it does next.
  mpMenu->SetLabel(id, flag ? showText : hideText);
  flag = !flag;
  VeskUpdate();
}

void WXGLCrystalCanvas::OnToggleCrystal(wxCommandEvent&) {
  Toggle(mShowCrystal, CrystalIds().ID_GL_SHOW_CRYSTAL, "Show Crystal", "Hide Crystal");
}

// Takes visible effect only while the crystal is shown, because DrawScene draws the labels inside
// that branch.
void WXGLCrystalCanvas::OnToggleAtomLabels(wxCommandEvent&) {
  Toggle(mShowAtomLabels, CrystalIds().ID_GL_SHOW_ATOM_LABELS, "Show Atom Labels",
         "Hide Atom Labels");
}

void WXGLCrystalCanvas::OnToggleCursor(wxCommandEvent&) {
  Toggle(mShowCursor, CrystalIds().ID_GL_SHOW_CURSOR, "Show Cursor", "Hide Cursor");
}

void WXGLCrystalCanvas::OnToggleFourier(wxCommandEvent&) {
  Toggle(mShowMaps, CrystalIds().ID_GL_SHOW_FOURIER, "Show Fourier Map", "Hide Fourier Map");
}

void WXGLCrystalCanvas::OnSetCursor(wxCommandEvent&) {
  if (mpWXCrystal == nullptr) return;
  // The centre is worked out afresh from the offset, because drags and offset keys move the view
  // without updating mViewCentreFrac.
  float x = mOffsetX, y = mOffsetY, z = mOffsetZ;
  GetCrystal().OrthonormalToFractionalCoords(x, y, z);
  mViewCentreFrac[0] = 0.5f - x;
  mViewCentreFrac[1] = 0.5f - y;
  mViewCentreFrac[2] = 0.5f - z;
  UserXYZBox dialog(this, "Set fractional coordinates for view\ncenter and cursor position",
                    mViewCentreFrac[0], mViewCentreFrac[1], mViewCentreFrac[2]);
  if (dialog.ShowModal() != wxID_OK) return;
  const std::array<float, 3> p = dialog.GetXYZ();
  for (int i = 0; i < 3; ++i) mViewCentreFrac[i] = p[i];
  // The inverse of the calculation above: a centre of 0.4 in a cubic cell of 10 Angstrom gives
  // 0.1, an offset of 1 Angstrom. Only the view moves, so a repaint is enough and no list is
  // compiled again.
  x = 0.5f - p[0];
  y = 0.5f - p[1];
  z = 0.5f - p[2];
  GetCrystal().FractionalToOrthonormalCoords(x, y, z);
  mOffsetX = x;
  mOffsetY = y;
  mOffsetZ = z;
  RedrawWithoutErase();
}

}  // namespace Varnex
