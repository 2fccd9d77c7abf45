#ifndef VARNEX_GUI_WXPOWDERPATTERNGRAPH_H
#define VARNEX_GUI_WXPOWDERPATTERNGRAPH_H
// WXPowderPatternGraph: the plot of one powder pattern (observed in cyan,
// calculated in red, sigma bars in light grey) in its own frame, with a
// left-drag zoom, a left double click back to the full view, the cursor's
// 2theta, intensity and point in the status bar, and "&Update" on a right
// click.
//
// Threads: SetPattern may run in the optimisation worker (through the
// panel's VeskUpdate); it copies the data into the model under the data
// lock and queues a redraw. Everything else runs in the GUI thread. The
// panel calls SetPattern only while it holds its own graph lock, and the
// graph's destructor tells the panel under that lock, so a worker never
// reaches a graph that is being destroyed.
#include <wx/wx.h>

#include <array>
#include <atomic>
#include <mutex>

#include "core/RefParType.h"
#include "core/VeskVector.h"
#include "gui/PowderGraphModel.h"

namespace Varnex {

class WXPowderPattern;

class WXPowderPatternGraph : public wxWindow {
 public:
  WXPowderPatternGraph(wxFrame* frame, WXPowderPattern* panel);
  // Tells the panel (if it is still there) that the graph is gone.
  ~WXPowderPatternGraph() override;

  // Any thread; 2theta origin and step in radians.
  void SetPattern(const VeskVector<float>& obs, const VeskVector<float>& calc, float tthetaMin,
                  float tthetaStep, const VeskVector<float>& sigma);
  // Full view; GUI thread.
  void ResetAxisLimits();
  // Draws the plot into any device context of that size (the paint handler
  // and image snapshots share it).
  void Render(wxDC& dc, int width, int height);

  void OnPaint(wxPaintEvent&);
  void OnMouse(wxMouseEvent& event);
  void OnUpdate(wxCommandEvent&);
  void OnRedraw(wxUpdateUIEvent&);

  // The panel is being destroyed: the graph no longer reaches it.
  void DetachPanel();
  // A copy of what is shown, taken under the data lock.
  PowderGraphModel GetModel() const;
  wxMenu* GetPopUpMenu() const { return mpPopUpMenu; }
  bool IsZooming() const { return mIsZooming; }

  enum { kMenuUpdateId, kRedrawId };
  static const std::array<int, 2>& Ids();
  // The plot box of a graph of that size: right of the intensity axis,
  // above the 2theta axis (the curves are clipped to it, the read-out and
  // the zoom read inside it).
  static wxRect PlotBox(int width, int height);

 private:
  // The point under a 2theta (degrees): the pattern's corrected index, or
  // the grid's during a run (the worker may be moving the corrections).
  long PointIndexAt(float twoTheta) const;
  void QueueRedraw();
  // Render with the data lock held.
  void RenderLocked(wxDC& dc, int width, int height);

  std::atomic<WXPowderPattern*> mpWXPowderPattern;
  wxFrame* mpParentFrame;
  std::atomic<bool> mRedrawQueued{false};
  wxMenu* mpPopUpMenu;
  // The data lock: the model and the axis clock.
  mutable std::mutex mDataLock;
  PowderGraphModel mModel;
  RefinableObjClock mClockAxisLimits;
  // The zoom gesture (GUI thread only).
  bool mIsZooming = false;
  float mZoomStart2Theta = 0, mZoomStartIntensity = 0;
};

}  // namespace Varnex

#endif
