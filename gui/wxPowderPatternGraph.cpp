#include "gui/wxPowderPatternGraph.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "diffraction/PowderPattern.h"
#include "gui/GuiRunState.h"
#include "gui/wxPowderPattern.h"

namespace Varnex {

namespace {

std::vector<float> ToStd(const VeskVector<float>& v) {
  const float* p = v.data();
  return std::vector<float>(p, p + v.size());
}

}  // namespace

const std::array<int, 2>& WXPowderPatternGraph::Ids() {
  static const std::array<int, 2> ids = DrawModuleIds<2>();
  return ids;
}

WXPowderPatternGraph::WXPowderPatternGraph(wxFrame* frame, WXPowderPattern* panel)
    : wxWindow(frame, wxID_ANY), mpWXPowderPattern(panel), mpParentFrame(frame) {
  // The paint handler clears the window itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  mpPopUpMenu = new wxMenu("Crystal");
  mpPopUpMenu->Append(Ids()[kMenuUpdateId], "&Update", "", wxITEM_NORMAL);
  Bind(wxEVT_PAINT, &WXPowderPatternGraph::OnPaint, this);
  for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                           wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION,
                           wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW})
    Bind(wxEventTypeTag<wxMouseEvent>(type), &WXPowderPatternGraph::OnMouse, this);
  Bind(wxEVT_MENU, &WXPowderPatternGraph::OnUpdate, this, Ids()[kMenuUpdateId]);
  Bind(wxEVT_UPDATE_UI, &WXPowderPatternGraph::OnRedraw, this, Ids()[kRedrawId]);
  // The panel does not hold the graph yet: the first data come with the
  // update that "Show Graph" makes once it does (or, during a run, with the
  // worker's next update: the GUI thread computes nothing then).
  if (!GuiRunIsActive()) panel->VeskUpdate();
}

WXPowderPatternGraph::~WXPowderPatternGraph() {
  // First, so that no worker reaches this graph from now on (the panel
  // waits for a SetPattern in progress).
  if (WXPowderPattern* panel = mpWXPowderPattern.exchange(nullptr)) panel->NotifyDeleteGraph();
  delete mpPopUpMenu;
}

void WXPowderPatternGraph::DetachPanel() { mpWXPowderPattern = nullptr; }

void WXPowderPatternGraph::SetPattern(const VeskVector<float>& obs, const VeskVector<float>& calc,
                                      float tthetaMin, float tthetaStep, const VeskVector<float>& sigma) {
  {
    std::lock_guard<std::mutex> lock(mDataLock);
    bool newGrid = false;
    if (WXPowderPattern* panel = mpWXPowderPattern.load())
      newGrid = mClockAxisLimits < panel->GetPowderPattern()->GetClock2ThetaGrid();
    const bool reset = newGrid || !mModel.HasRanges();
    mModel.SetData(ToStd(obs), ToStd(calc), tthetaMin, tthetaStep, ToStd(sigma), newGrid);
    if (reset) mClockAxisLimits.Click();
  }
  QueueRedraw();
}

void WXPowderPatternGraph::ResetAxisLimits() {
  std::lock_guard<std::mutex> lock(mDataLock);
  mModel.ResetAxisLimits();
  mClockAxisLimits.Click();
}

PowderGraphModel WXPowderPatternGraph::GetModel() const {
  std::lock_guard<std::mutex> lock(mDataLock);
  return mModel;
}

void WXPowderPatternGraph::QueueRedraw() {
  if (mRedrawQueued.exchange(true)) return;
  wxQueueEvent(this, new wxUpdateUIEvent(Ids()[kRedrawId]));
}

void WXPowderPatternGraph::OnRedraw(wxUpdateUIEvent&) {
  mRedrawQueued = false;
  Refresh(false);
}

void WXPowderPatternGraph::OnPaint(wxPaintEvent&) {
  // The paint context is made whatever follows: a paint event left without
  // one is sent again and again.
  wxPaintDC dc(this);
  int w = 0, h = 0;
  GetSize(&w, &h);
  // Held by SetPattern (which queues a redraw when done) or by this thread
  // (a control that repaints at once while a handler holds it): paint later.
  std::unique_lock<std::mutex> lock(mDataLock, std::try_to_lock);
  if (!lock.owns_lock()) {
    QueueRedraw();
    return;
  }
  RenderLocked(dc, w, h);
}

void WXPowderPatternGraph::Render(wxDC& dc, int width, int height) {
  std::lock_guard<std::mutex> lock(mDataLock);
  RenderLocked(dc, width, height);
}

void WXPowderPatternGraph::RenderLocked(wxDC& dc, int width, int height) {
  const long w = width, h = height, m = PowderGraphModel::kMargin;
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  const PowderGraphModel& g = mModel;
  const bool curves = g.CanDrawCurves();
  const long first = g.FirstPoint(), last = g.LastPoint();
  const std::vector<float>& obs = g.Obs();
  const std::vector<float>& sigma = g.Sigma();
  // The curves stay inside the plot box, off the tick labels, also zoomed.
  std::optional<wxDCClipper> clip;
  if (curves) clip.emplace(dc, PlotBox(w, h));
  if (curves && static_cast<long>(sigma.size()) == g.NbPoint()) {
    dc.SetPen(*wxLIGHT_GREY_PEN);
    for (long i = first; i <= last; ++i) {
      const long x = g.XOfIndex(i, w);
      dc.DrawLine(x, g.YOfIntensity(obs[i] - 0.5f * sigma[i], h), x, g.YOfIntensity(obs[i] + 0.5f * sigma[i], h));
    }
  }
  clip.reset();
  dc.SetPen(*wxBLACK_PEN);
  dc.DrawLine(m, h - m, m, m);
  dc.DrawLine(m, h - m, w, h - m);
  if (g.IntensityRangeUsable())
    for (float t : GraphTicks(g.MinIntensity(), g.MaxIntensity())) {
      const long y = g.YOfIntensity(t, h);
      dc.DrawLine(m - 3, y, m + 3, y);
      const wxString label = GraphTickLabel(t);
      wxCoord tw = 0, th = 0;
      dc.GetTextExtent(label, &tw, &th);
      dc.DrawText(label, m - tw, y - th / 2);
    }
  if (g.TwoThetaRangeUsable())
    for (float t : GraphTicks(g.Min2Theta(), g.Max2Theta())) {
      const long x = g.XOf2Theta(t, w);
      dc.DrawLine(x, h - m - 3, x, h - m + 3);
      const wxString label = GraphTickLabel(t);
      wxCoord tw = 0, th = 0;
      dc.GetTextExtent(label, &tw, &th);
      dc.DrawText(label, x - tw / 2, h - m + th);
    }
  if (!curves) return;
  clip.emplace(dc, PlotBox(w, h));
  // The calculated curve last, on top.
  std::vector<wxPoint> points;
  auto curve = [&](const std::vector<float>& v, const wxPen& pen) {
    if (static_cast<long>(v.size()) != g.NbPoint()) return;
    points.clear();
    points.emplace_back(m, g.YOfIntensity(v[first], h));
    for (long i = first + 1; i <= last; ++i) points.emplace_back(g.XOfIndex(i, w), g.YOfIntensity(v[i], h));
    dc.SetPen(pen);
    if (points.size() > 1) dc.DrawLines(static_cast<int>(points.size()), points.data());
  };
  curve(obs, *wxCYAN_PEN);
  curve(g.Calc(), *wxRED_PEN);
}

wxRect WXPowderPatternGraph::PlotBox(int width, int height) {
  const int m = static_cast<int>(PowderGraphModel::kMargin);
  return wxRect(wxPoint(m, m), wxPoint(std::max(m, width - 1), std::max(m, height - m)));
}

long WXPowderPatternGraph::PointIndexAt(float twoTheta) const {
  WXPowderPattern* panel = mpWXPowderPattern.load();
  if (panel == nullptr || GuiRunIsActive()) return mModel.IndexAt(twoTheta);
  return panel->GetPowderPattern()->Get2ThetaCorrIndex(static_cast<float>(twoTheta * 0.017453292519943295));
}

void WXPowderPatternGraph::OnMouse(wxMouseEvent& event) {
  // The model under the lock; the window, the status bar and the menu after
  // it is released (a status bar repaints at once, and so may this window).
  const wxPoint pos = event.GetPosition();
  bool redraw = false, popup = false;
  wxString status;
  {
    std::unique_lock<std::mutex> lock(mDataLock, std::try_to_lock);
    if (!lock.owns_lock()) {
      mIsZooming = false;
      return;
    }
    int w = 0, h = 0;
    GetSize(&w, &h);
    if (pos.x > w || pos.y > h) return;
    // Read and zoom within the plot box: a point outside it stands for the
    // nearest point of its edge, and has no read-out.
    const wxRect box = PlotBox(w, h);
    const wxPoint at(std::clamp(pos.x, box.GetLeft(), box.GetRight()),
                     std::clamp(pos.y, box.GetTop(), box.GetBottom()));
    const float twoTheta = mModel.TwoThetaAt(at.x, w);
    const float intensity = mModel.IntensityAt(at.y, h);
    if (at == pos)
      status = wxString::Format("2Theta=%6.2f    ,I=%12.2f.   pixel=#%ld", twoTheta, intensity,
                                PointIndexAt(twoTheta));
    if (event.Dragging() && event.LeftIsDown() && !mIsZooming) {
      mIsZooming = true;
      mZoomStart2Theta = twoTheta;
      mZoomStartIntensity = intensity;
    } else if (event.LeftUp() && mIsZooming) {
      mIsZooming = false;
      redraw = mModel.ApplyZoom(mZoomStart2Theta, mZoomStartIntensity, twoTheta, intensity);
    } else {
      if (!event.Dragging()) mIsZooming = false;
      if (event.LeftDClick()) {
        mModel.ResetAxisLimits();
        redraw = true;
      } else {
        popup = event.RightDown();
      }
    }
    if (redraw) mClockAxisLimits.Click();
  }
  if (wxStatusBar* bar = mpParentFrame->GetStatusBar()) bar->SetStatusText(status, 0);
  if (redraw) QueueRedraw();
  // Not under the lock: the menu's "&Update" leads to SetPattern.
  if (popup) PopupMenu(mpPopUpMenu, pos);
}

void WXPowderPatternGraph::OnUpdate(wxCommandEvent&) {
  RunVeskCommand(
      this,
      [this] {
        if (RefuseDuringRun(this)) return;
        if (WXPowderPattern* panel = mpWXPowderPattern.load()) panel->VeskUpdate();
      },
      true);
}

}  // namespace Varnex
