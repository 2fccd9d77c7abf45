#ifndef VARNEX_GUI_WXCRYSTALGL_H
#define VARNEX_GUI_WXCRYSTALGL_H
// The 3D view of a crystal (WXGLCrystalCanvas) and its two small dialogs,
// the display box (UserSelectBoundingBox) and the view centre (UserXYZBox).
//
// The view draws nothing of the model itself: it replays the two display
// lists that its crystal panel compiles (wxCrystalGLLists.cpp), and the
// lists of the Fourier maps it holds (wxCrystalMaps.cpp). It owns the view
// state (orientation, distance, field of view, offset, what is shown, the
// two display boxes) and turns mouse and keys into changes of it. Everything
// here runs in the GUI thread; a worker reaches the view only through the
// crystal panel's handshake.
#include <wx/glcanvas.h>
#include <wx/wx.h>

#include <array>
#include <string>
#include <vector>

namespace Varnex {

class Crystal;
class WXCrystal;
class UnitCellMapImport;
class UnitCellMapGLList;

// A display box in fractional coordinates.
struct BBox {
  float xMin, xMax, yMin, yMax, zMin, zMax;
};

// ---- Dialogs ----------------------------------------------------------------
// A number typed into the dialogs: read with strtod from the start (blanks
// skipped, anything after the number ignored); refused when no character
// forms a number or the value is not a finite float.
bool ReadDialogNumber(const wxString& text, float& value);

// Asks for a box: minimum and maximum along a, b and c. OK ends the dialog
// only when all six values are numbers, each axis has minimum != maximum
// (an inverted pair is put in order) and every value lies within
// +-kMaxBoxCells cells: the view draws every cell of the box.
class UserSelectBoundingBox : public wxDialog {
 public:
  UserSelectBoundingBox(wxWindow* parent, const char* message, float xMin, float xMax, float yMin,
                        float yMax, float zMin, float zMax);
  // The box read by the last OnOk that ended the dialog.
  BBox GetBBox() const { return mBBox; }
  // OK: ends the dialog when ReadValues takes the texts.
  void OnOk(wxCommandEvent&);
  // Reads the six texts, axis by axis; at the first refusal shows its
  // message and returns false (the dialog stays open).
  bool ReadValues();
  // The six text controls: xMin, xMax, yMin, yMax, zMin, zMax.
  wxTextCtrl* GetText(int i) const { return mpText[i]; }

  static constexpr float kMaxBoxCells = 10.f;

 private:
  std::array<wxTextCtrl*, 6> mpText;
  BBox mBBox;
};

// Asks for one point in fractional coordinates.
class UserXYZBox : public wxDialog {
 public:
  UserXYZBox(wxWindow* parent, const char* message, float x, float y, float z);
  std::array<float, 3> GetXYZ() const { return mXYZ; }
  void OnOk(wxCommandEvent&);
  bool ReadValues();
  wxTextCtrl* GetText(int i) const { return mpText[i]; }

 private:
  std::array<wxTextCtrl*, 3> mpText;
  std::array<float, 3> mXYZ;
};

// ---- The view -----------------------------------------------------------------
// One contour list of a map: the map it is computed from (not owned), its
// iso-value and the list (owned by the view).
struct MapContour {
  UnitCellMapImport* map;
  float contour;
  UnitCellMapGLList* list;
};

class WXGLCrystalCanvas : public wxGLCanvas {
 public:
  // Its identifiers (ID_GL_UPDATE, ID_GL_SHOW_CRYSTAL, ...) are drawn with the
  // crystal panel's: CrystalIds() in gui/wxCrystal.h.

  // A child of parent (the frame that the crystal panel made for it).
  WXGLCrystalCanvas(WXCrystal* panel, wxFrame* parent, wxWindowID id, const wxPoint& pos,
                    const wxSize& size);
  // Tells the panel (unless it detached the view), deletes the maps and
  // their lists.
  ~WXGLCrystalCanvas() override;

  // A repaint later in the GUI thread.
  void VeskUpdate();
  BBox GetCrystalBBox() const { return mCrystalBBox; }
  BBox GetMapBBox() const { return mMapBBox; }
  // Window pixel (x, y) to the point of the crystal drawing under it, in the
  // plane through the view centre; z is output only.
  void UnProject(float& x, float& y, float& z);
  void InitGL();

  // Makes the view's context current; false (nothing done) while the window
  // is not on screen, where GTK has no drawable for it yet.
  bool MakeCurrent();
  wxGLContext* GetContext() const { return mpContext; }
  // The crystal panel is going away before the view: the view no longer
  // calls it (it then draws the maps only).
  void DetachCrystalPanel() { mpWXCrystal = nullptr; }
  WXCrystal* GetCrystalPanel() const { return mpWXCrystal; }
  // The crystal's lists could not be compiled when asked (the view was not
  // on screen yet, or a run was reading the model): the next paint asks
  // again.
  void SetCrystalListsStale(bool stale) { mCrystalListsStale = stale; }

  // Draws what a paint draws into the back buffer and reads it before the
  // swap: RGB bytes, rows from the bottom up. Empty when the view is not
  // on screen or its lists are busy.
  std::vector<unsigned char> RenderToPixels(int& width, int& height);

  // Event handlers.
  void OnSize(wxSizeEvent&);
  void OnPaint(wxPaintEvent&);
  void OnEraseBackground(wxEraseEvent&) {}
  void OnMouse(wxMouseEvent&);
  void OnKeyDown(wxKeyEvent&);
  void OnKeyUp(wxKeyEvent&);
  void OnUpdateUI(wxUpdateUIEvent&);
  void OnUpdate(wxCommandEvent&);
  void OnChangeLimits(wxCommandEvent&);
  void OnToggleCrystal(wxCommandEvent&);
  void OnToggleAtomLabels(wxCommandEvent&);
  void OnToggleCursor(wxCommandEvent&);
  void OnToggleFourier(wxCommandEvent&);
  void OnSetCursor(wxCommandEvent&);

  // The view state, for the status text and the tests.
  float GetDistance() const { return mDistance; }
  float GetFieldOfView() const { return mFieldOfView; }
  const float* GetRotation() const { return mRotation; }
  std::array<float, 3> GetOffset() const { return {mOffsetX, mOffsetY, mOffsetZ}; }
  bool IsShowingCrystal() const { return mShowCrystal; }
  bool IsShowingAtomLabels() const { return mShowAtomLabels; }
  bool IsShowingCursor() const { return mShowCursor; }
  bool IsShowingMaps() const { return mShowMaps; }
  wxMenu* GetPopupMenu() const { return mpMenu; }
  // The centre text of the status bar: "Center@(x,y,z)", then the value of
  // each map there.
  std::string StatusText() const;

  // ---- Fourier maps (wxCrystalMaps.cpp) ----
  void OnLoadFourier(wxCommandEvent&);
  void OnChangeContourValue(wxCommandEvent&);
  void OnAddContourValue(wxCommandEvent&);
  void OnChangeFourierColour(wxCommandEvent&);
  void OnToggleWireFrame(wxCommandEvent&);
  void OnUnloadFourier(wxCommandEvent&);
  void OnFourierChangeBbox(wxCommandEvent&);
  void LoadFourier(const std::string& fileName);
  int ChooseContourList();
  int ChooseMap();
  const std::vector<UnitCellMapImport*>& GetMaps() const { return mMaps; }
  const std::vector<MapContour>& GetContourLists() const { return mContourLists; }

 private:
  // The maps' part of painting and of the status text, and their deletion
  // (context current): wxCrystalMaps.cpp.
  void DrawMaps();
  void AppendMapValues(std::string& text, float x, float y, float z) const;
  void DeleteMaps();

  // The model-view matrix and everything a paint draws, with the context
  // current; false when the lists became busy meanwhile (nothing drawn).
  bool DrawScene();
  // The projection of the zoom commands: near plane distance - 100 beyond
  // the given threshold, else 1.
  void SetZoomProjection(float nearThreshold);
  void BuildMenu();
  // Rotates by the trackball drag from (0, 0) to (x, y).
  void RotateBy(float x, float y);
  void Toggle(bool& flag, int id, const char* showText, const char* hideText);
  void RedrawWithoutErase() { Refresh(false); }
  Crystal& GetCrystal() const;

  wxFrame* mpFrame;
  WXCrystal* mpWXCrystal;
  wxGLContext* mpContext;
  bool mGLInitDone = false;
  bool mCrystalListsStale = true;
  float mRotation[4] = {0, 0, 0, 1};
  float mLastPointerX = 0, mLastPointerY = 0;
  float mDistance = 60.f;
  float mOffsetX = 0, mOffsetY = 0, mOffsetZ = 0;
  float mFieldOfView = 15.f;
  wxMenu* mpMenu = nullptr;
  bool mShowMaps = true;
  bool mShowCrystal = true;
  bool mShowAtomLabels = true;
  bool mShowCursor = false;
  BBox mCrystalBBox{-0.1f, 1.1f, -0.1f, 1.1f, -0.1f, 1.1f};
  BBox mMapBBox{0.f, 0.f, 0.f, 1.f, 0.f, 1.f};
  float mViewCentreFrac[3] = {0.5f, 0.5f, 0.5f};
  // The Fourier maps (owned) and their contour lists in drawing order.
  std::vector<UnitCellMapImport*> mMaps;
  std::vector<MapContour> mContourLists;
};

}  // namespace Varnex

#endif
