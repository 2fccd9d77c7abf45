// The Fourier maps of the 3D view: their display lists, and the view's
// commands that load, contour, colour and unload them.
#include "gui/wxCrystalMaps.h"

#include <GL/gl.h>
#include <wx/busyinfo.h>
#include <wx/choicdlg.h>
#include <wx/colordlg.h>
#include <wx/textdlg.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/Trace.h"
#include "gui/GuiRunState.h"
#include "gui/wxCrystal.h"
#include "gui/wxCrystalGL.h"
#include "maps/FourierMapGrd.h"
#include "model/Crystal.h"

namespace Varnex {

namespace {

// The box an iso-surface is sampled over: the view's map box, or its crystal
// box while the map box is unset (xMin equal to xMax).
BBox SampledBox(const WXGLCrystalCanvas& view) {
  const BBox map = view.GetMapBBox();
  return map.xMin == map.xMax ? view.GetCrystalBBox() : map;
}

std::string SamplingProblem(const UnitCellMapImport& map, const BBox& b) {
  return map.SamplingProblem(b.xMin, b.xMax, b.yMin, b.yMax, b.zMin, b.zMax);
}

// A contour typed by the user: read from the start of the text as the
// fields read numbers ("2.5abc" is 2.5, "abc" is 0); false, after a
// message, when the value is not a finite float.
bool ReadContour(wxWindow* parent, const wxString& text, float& value) {
  const double v = std::strtod(text.utf8_string().c_str(), nullptr);
  if (!std::isfinite(v) || std::fabs(v) > 3.4e38) {
    ShowWhooops(parent, "The contour value must be a finite number.");
    return false;
  }
  value = static_cast<float>(v);
  return true;
}

wxString FormatContour(double v) { return wxString::Format("%lf", v); }

// The colour chooser, full form, starting from (r, g, b) in 0-255; false
// when no colour was chosen.
bool ChooseColour(wxWindow* parent, const wxColour& initial, wxColour& chosen) {
  wxColourData data;
  data.SetChooseFull(true);
  data.SetColour(initial);
  wxColourDialog dialog(parent, &data);
  if (dialog.ShowModal() != wxID_OK) return false;
  chosen = dialog.GetColourData().GetColour();
  return chosen.IsOk();
}

}  // namespace

// ---- The map's triangles ------------------------------------------------------

void UnitCellMapImport::GLInitDisplayList(float contour, const WXGLCrystalCanvas* view) const {
  const BBox b = SampledBox(*view);
  const std::vector<MCTriangle> triangles = IsoSurface(contour, b.xMin, b.xMax, b.yMin, b.yMax, b.zMin, b.zMax);
  DebugMessage(5, "UnitCellMapImport::GLInitDisplayList(): " << mName << " at " << contour << ": "
                                                             << triangles.size() << " triangles");
  glBegin(GL_TRIANGLES);
  for (const MCTriangle& t : triangles)
    for (int c = 0; c < 3; ++c) {
      glNormal3f(t.n[c].x, t.n[c].y, t.n[c].z);
      glVertex3f(t.p[c].x, t.p[c].y, t.p[c].z);
    }
  glEnd();
}

// ---- Display lists ------------------------------------------------------------

UnitCellMapGLList::UnitCellMapGLList(bool showWire, float r, float g, float b, float a)
    : mColour{r, g, b, a}, mShowWire(showWire) {}

UnitCellMapGLList::~UnitCellMapGLList() {
  if (mList != 0) glDeleteLists(mList, 1);
}

void UnitCellMapGLList::GenList(const UnitCellMapImport& map, const WXGLCrystalCanvas* view, float contour) {
  if (mList == 0) mList = glGenLists(1);
  glNewList(mList, GL_COMPILE);
  glPushMatrix();
  map.GLInitDisplayList(contour, view);
  glPopMatrix();
  glEndList();
}

void UnitCellMapGLList::Draw() const {
  if (mList == 0) return;
  glPushMatrix();
  glPolygonMode(GL_FRONT_AND_BACK, mShowWire ? GL_LINE : GL_FILL);
  const GLfloat none[] = {0.f, 0.f, 0.f, 0.f};
  const GLfloat zero = 0.f;
  glMaterialfv(GL_FRONT, GL_AMBIENT, mColour);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, mColour);
  glMaterialfv(GL_FRONT, GL_SPECULAR, mColour);
  glMaterialfv(GL_FRONT, GL_EMISSION, none);
  glMaterialfv(GL_FRONT, GL_SHININESS, &zero);
  // The front faces the lower values: a surface closed around a peak shows
  // the colour outside and a third of it inside.
  const GLfloat back[] = {mColour[0] / 3.f, mColour[1] / 3.f, mColour[2] / 3.f, 1.f};
  glMaterialfv(GL_BACK, GL_AMBIENT, back);
  glMaterialfv(GL_BACK, GL_DIFFUSE, back);
  glMaterialfv(GL_BACK, GL_SPECULAR, back);
  glMaterialfv(GL_BACK, GL_SHININESS, &zero);
  glCallList(mList);
  glPopMatrix();
}

void UnitCellMapGLList::SetColour(float r, float g, float b, float a) {
  mColour[0] = r;
  mColour[1] = g;
  mColour[2] = b;
  mColour[3] = a;
}

void UnitCellMapGLList::ForgetList() { mList = 0; }

// ---- The view's map commands --------------------------------------------------

void WXGLCrystalCanvas::OnLoadFourier(wxCommandEvent&) {
  if (RefuseDuringRun(this)) return;
  wxFileDialog dialog(this, "Choose a file containing a Fourier Map", "", "",
                      "Fourier Map files (*.grd)|*.grd", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return;
  LoadFourier(dialog.GetPath().utf8_string());
}

void WXGLCrystalCanvas::LoadFourier(const std::string& fileName) {
  if (RefuseDuringRun(this)) return;
  if (mpWXCrystal == nullptr) {
    ShowWhooops(this, "The crystal of this view is gone: a map needs its cell.");
    return;
  }
  // Read aside: a map that cannot be read or shown changes nothing. The
  // busy window goes before a message, which it would otherwise cover.
  std::optional<wxBusyInfo> busy(std::in_place, "Processing Fourier Map...", this);
  auto map = std::make_unique<UnitCellMapImport>(GetCrystal());
  if (map->ImportGRD(fileName) == 0) {
    busy.reset();
    wxMessageBox("Error reading Fourier file", "File error", wxOK, this);
    return;
  }
  const std::string problem = SamplingProblem(*map, SampledBox(*this));
  if (!problem.empty()) {
    busy.reset();
    ShowWhooops(this, problem);
    return;
  }
  mMaps.push_back(map.release());
  UnitCellMapImport* m = mMaps.back();
  auto* list = new UnitCellMapGLList(true, 1.f, 0.f, 0.f, 0.5f);
  list->SetName(m->GetName());
  mContourLists.push_back(MapContour{m, 1.f, list});
  // The colour follows the number of lists: red, blue, then green.
  const std::size_t n = mContourLists.size();
  if (n == 1)
    list->SetColour(1.f, 0.f, 0.f, 1.f);
  else if (n == 2)
    list->SetColour(0.f, 0.f, 1.f, 1.f);
  else
    list->SetColour(0.f, 1.f, 0.f, 1.f);
  // Compiled now when the view can make its context current, else at its
  // first paint.
  if (MakeCurrent()) list->GenList(*m, this, 1.f);
  const WXCrystalIds& ids = CrystalIds();
  for (int id : {ids.ID_GL_CHANGE_CONTOUR, ids.ID_GL_ADD_CONTOUR, ids.ID_GL_SHOW_FOURIER, ids.ID_GL_FOURIER_COLOUR,
                 ids.ID_GL_WIREFRAME, ids.ID_GL_UNLOAD_FOURIER, ids.ID_GL_FOURIER_LIMITS})
    mpMenu->Enable(id, true);
  VeskUpdate();
}

void WXGLCrystalCanvas::OnChangeContourValue(wxCommandEvent&) {
  if (RefuseDuringRun(this) || mContourLists.empty() || mpWXCrystal == nullptr) return;
  MapContour& record = mContourLists[static_cast<std::size_t>(ChooseContourList())];
  wxTextEntryDialog dialog(this, "New contour value", "New contour value", FormatContour(record.contour),
                           wxOK | wxCANCEL);
  if (dialog.ShowModal() != wxID_OK) return;
  float v = 0.f;
  if (!ReadContour(this, dialog.GetValue(), v)) return;
  const std::string problem = SamplingProblem(*record.map, SampledBox(*this));
  if (!problem.empty()) {
    ShowWhooops(this, problem);
    return;
  }
  wxBusyInfo busy("Processing Fourier Map...", this);
  record.contour = v;
  if (MakeCurrent()) record.list->GenList(*record.map, this, v);
  VeskUpdate();
}

void WXGLCrystalCanvas::OnAddContourValue(wxCommandEvent&) {
  if (RefuseDuringRun(this) || mMaps.empty() || mpWXCrystal == nullptr) return;
  UnitCellMapImport* map = mMaps[static_cast<std::size_t>(ChooseMap())];
  wxTextEntryDialog dialog(this, "Add contour value", "Add contour value", FormatContour(1.0), wxOK | wxCANCEL);
  if (dialog.ShowModal() != wxID_OK) return;
  float v = 0.f;
  if (!ReadContour(this, dialog.GetValue(), v)) return;
  wxColour colour;
  if (!ChooseColour(this, wxColour(255, 0, 0), colour)) return;
  const std::string problem = SamplingProblem(*map, SampledBox(*this));
  if (!problem.empty()) {
    ShowWhooops(this, problem);
    return;
  }
  wxBusyInfo busy("Processing Fourier Map...", this);
  auto* list = new UnitCellMapGLList(true, 1.f, 0.f, 0.f, 0.5f);
  mContourLists.push_back(MapContour{map, v, list});
  list->SetName(map->GetName());
  list->SetColour(colour.Red() / 255.f, colour.Green() / 255.f, colour.Blue() / 255.f, 0.5f);
  if (MakeCurrent()) list->GenList(*map, this, v);
  VeskUpdate();
}

void WXGLCrystalCanvas::OnChangeFourierColour(wxCommandEvent&) {
  if (mContourLists.empty()) return;
  UnitCellMapGLList& list = *mContourLists[static_cast<std::size_t>(ChooseContourList())].list;
  const float* c = list.GetColour();
  wxColour colour;
  if (!ChooseColour(this,
                    wxColour(static_cast<unsigned char>(c[0] * 255), static_cast<unsigned char>(c[1] * 255),
                             static_cast<unsigned char>(c[2] * 255)),
                    colour))
    return;
  // Applied when the list is drawn: nothing is recomputed.
  list.SetColour(colour.Red() / 255.f, colour.Green() / 255.f, colour.Blue() / 255.f, 0.5f);
  VeskUpdate();
}

void WXGLCrystalCanvas::OnToggleWireFrame(wxCommandEvent&) {
  for (MapContour& record : mContourLists) record.list->ToggleShowWire();
  VeskUpdate();
}

void WXGLCrystalCanvas::OnUnloadFourier(wxCommandEvent&) {
  if (wxMessageBox("Are you sure you want to unload all Fourier Map Data?", "Unload Fourier Map",
                   wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, this) != wxYES)
    return;
  DeleteMaps();
  // The show/hide items keep their texts, which name what their flags will
  // do next.
  const WXCrystalIds& ids = CrystalIds();
  for (int id : {ids.ID_GL_CHANGE_CONTOUR, ids.ID_GL_ADD_CONTOUR, ids.ID_GL_SHOW_FOURIER, ids.ID_GL_UNLOAD_FOURIER,
                 ids.ID_GL_FOURIER_COLOUR})
    mpMenu->Enable(id, false);
  mpMenu->SetLabel(ids.ID_GL_WIREFRAME, "Show Filled");
  mpMenu->Enable(ids.ID_GL_WIREFRAME, false);
  mpMenu->Enable(ids.ID_GL_FOURIER_LIMITS, false);
  VeskUpdate();
}

void WXGLCrystalCanvas::OnFourierChangeBbox(wxCommandEvent&) {
  if (RefuseDuringRun(this) || mpWXCrystal == nullptr) return;
  BBox b = mMapBBox;
  if (b.xMin == b.xMax) b.xMax += 1.f;
  UserSelectBoundingBox dialog(this, "Set bounding box for display of\nFourier map (fractional coordinates)", b.xMin,
                               b.xMax, b.yMin, b.yMax, b.zMin, b.zMax);
  if (dialog.ShowModal() != wxID_OK) return;
  const BBox chosen = dialog.GetBBox();
  // Every map must be able to sample the new box, or nothing changes.
  for (const UnitCellMapImport* map : mMaps) {
    const std::string problem = SamplingProblem(*map, chosen);
    if (!problem.empty()) {
      ShowWhooops(this, problem);
      return;
    }
  }
  mMapBBox = chosen;
  wxBusyInfo busy("Processing Fourier Map...", this);
  if (MakeCurrent())
    for (MapContour& record : mContourLists) record.list->GenList(*record.map, this, record.contour);
  VeskUpdate();
}

namespace {

// A single-choice dialog over the entries, the first preselected: the index
// chosen with OK, else 0; no dialog for fewer than two entries.
int ChooseIndex(wxWindow* parent, const char* message, const wxArrayString& entries) {
  if (entries.size() < 2) return 0;
  wxSingleChoiceDialog dialog(parent, message, message, entries);
  dialog.SetSelection(0);
  if (dialog.ShowModal() != wxID_OK) return 0;
  const int i = dialog.GetSelection();
  return i >= 0 && static_cast<std::size_t>(i) < entries.size() ? i : 0;
}

}  // namespace

int WXGLCrystalCanvas::ChooseContourList() {
  wxArrayString entries;
  for (const MapContour& record : mContourLists) {
    const float* c = record.list->GetColour();
    entries.Add(wxString::FromUTF8(record.list->GetName()) +
                wxString::Format(":contour=%5.3f,rgb=(%5.3f,%5.3f,%5.3f)", static_cast<double>(record.contour),
                                 static_cast<double>(c[0]), static_cast<double>(c[1]), static_cast<double>(c[2])));
  }
  return ChooseIndex(this, "Choose displayed map", entries);
}

int WXGLCrystalCanvas::ChooseMap() {
  wxArrayString entries;
  for (const UnitCellMapImport* map : mMaps) entries.Add(wxString::FromUTF8(map->GetName()));
  return ChooseIndex(this, "Choose map", entries);
}

void WXGLCrystalCanvas::DrawMaps() {
  for (MapContour& record : mContourLists) {
    // A list whose load found the view without a context is compiled here,
    // unless a run may be changing the crystal's cell meanwhile.
    if (record.list->GetListName() == 0 && !GuiRunIsActive())
      record.list->GenList(*record.map, this, record.contour);
    record.list->Draw();
  }
}

void WXGLCrystalCanvas::AppendMapValues(std::string& text, float x, float y, float z) const {
  for (const UnitCellMapImport* map : mMaps) {
    char value[64];
    std::snprintf(value, sizeof value, "%5.2fe", static_cast<double>(map->GetValue(x, y, z)));
    text += ", map(" + map->GetName() + ")=" + value;
  }
}

void WXGLCrystalCanvas::DeleteMaps() {
  // The lists go with the context current; a view that cannot make it
  // current (never shown, or going away hidden) leaves them to the
  // context's own deletion.
  bool current = MakeCurrent();
  if (!current && mGLInitDone && mpContext != nullptr) current = SetCurrent(*mpContext);
  for (MapContour& record : mContourLists) {
    if (!current) record.list->ForgetList();
    delete record.list;
  }
  mContourLists.clear();
  for (UnitCellMapImport* map : mMaps) delete map;
  mMaps.clear();
}

}  // namespace Varnex
