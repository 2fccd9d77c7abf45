// The crystal panel's display lists and its 3D view: the handshake through
// which any thread has the GUI thread compile the lists, the busy flag
// around their use, and the opening and closing of the view.
//
// Only the GUI thread issues GL calls. A worker that updates the panel asks
// for new lists and waits: it posts one numbered request to this panel
// (which outlives the view) and waits until the GUI thread has served that
// request, or until the view it asked for is gone. Served means compiled:
// the GUI thread reads the model only while the worker waits. The wait has
// no time limit, since a worker that went on early would move atoms while
// the GUI thread reads them. The one exception is a GUI thread that waits
// for the worker itself to end (a window destroyed during its run): it
// releases the waits first, and as it is blocked in that wait it cannot be
// reading the model when a worker gives up.
//
// List names belong to the view's GL context: they are made in it and
// forgotten with it, and made again for the next view.
#include <GL/gl.h>

#include <chrono>
#include <thread>

#include "gui/GuiRunState.h"
#include "gui/wxCrystal.h"
#include "gui/wxCrystalGL.h"
#include "model/Crystal.h"

namespace Varnex {

std::atomic<bool> gCrystalGLListsDone{false};
std::atomic<bool> gCrystalGLRequestsReleased{false};

namespace {
constexpr auto kBusyPoll = std::chrono::milliseconds(5);
constexpr auto kRequestPoll = std::chrono::milliseconds(10);
}  // namespace

WXCrystal::~WXCrystal() {
  // The view's destructor calls back into this panel: it goes first, while
  // the panel is whole.
  if (WXGLCrystalCanvas* view = mpCrystalGL.load()) delete view->GetParent();
}

void WXCrystal::UpdateGL(bool onlyIndependentAtoms, float, float, float, float, float, float) {
  if (!wxThread::IsMain()) {
    RequestGLLists();
    return;
  }
  // Pending input belongs to the GUI thread.
  WXVeskValidateAllUserInput();
  CompileGLLists(onlyIndependentAtoms);
}

void WXCrystal::RequestGLLists() {
  // The view first, then the pointer: a view opened or closed in between
  // changes the count, and the wait below ends at once.
  const std::uint64_t view = mGLViewCount.load();
  if (mpCrystalGL.load() == nullptr || gCrystalGLRequestsReleased.load()) return;
  const std::uint64_t request = mGLRequestCount.fetch_add(1) + 1;
  gCrystalGLListsDone.store(false);
  CallAfter([this, request, view] { ServeGLRequest(request, view); });
  while (mGLRequestServed.load() < request && mGLViewCount.load() == view) {
    if (gCrystalGLRequestsReleased.load()) {
      // Given up: the request, served later, must not read the model as
      // if this worker still waited (the count makes it stale).
      mGLViewCount.fetch_add(1);
      return;
    }
    std::this_thread::sleep_for(kRequestPoll);
  }
}

void WXCrystal::ServeGLRequest(std::uint64_t request, std::uint64_t view) {
  // A request for a view that is gone was given up by its worker, which
  // has gone on: the model is not read for it.
  if (mGLViewCount.load() != view || mpCrystalGL.load() == nullptr) return;
  CompileGLLists(false, true);
  if (mGLRequestServed.load() < request) mGLRequestServed.store(request);
}

void WXCrystal::CompileGLLists(bool onlyIndependentAtoms, bool forWaitingWorker) {
  WXGLCrystalCanvas* view = mpCrystalGL.load();
  if (view == nullptr) return;
  // During a run the model is read only while the worker waits; a view not
  // yet on screen has no drawable to make current. Either way a later
  // request or the view's next paint compiles.
  if ((!forWaitingWorker && GuiRunIsActive()) || !view->MakeCurrent()) {
    view->SetCrystalListsStale(true);
    return;
  }
  // The view's own box: the one the user set, also for the panel's own
  // updates.
  const BBox b = view->GetCrystalBBox();
  GrabCrystalGLDisplayList(false);
  try {
    if (mCrystalGLDisplayList == 0) {
      mCrystalGLDisplayList = glGenLists(1);
      mCrystalGLLabelDisplayList = glGenLists(1);
    }
    for (const bool labels : {false, true}) {
      glNewList(labels ? mCrystalGLLabelDisplayList : mCrystalGLDisplayList, GL_COMPILE);
      glPushMatrix();
      mpCrystalObj->GLInitDisplayList(onlyIndependentAtoms, b.xMin, b.xMax, b.yMin, b.yMax,
                                      b.zMin, b.zMax, labels);
      glPopMatrix();
      glEndList();
    }
  } catch (...) {
    glEndList();
    ReleaseCrystalGLDisplayList();
    throw;
  }
  gCrystalGLListsDone.store(true);
  ReleaseCrystalGLDisplayList();
  view->SetCrystalListsStale(false);
  view->VeskUpdate();
}

unsigned int WXCrystal::GrabCrystalGLDisplayList(bool atomLabels) {
  bool expected = false;
  while (!mGLListBusy.compare_exchange_weak(expected, true)) {
    expected = false;
    std::this_thread::sleep_for(kBusyPoll);
  }
  return atomLabels ? mCrystalGLLabelDisplayList : mCrystalGLDisplayList;
}

void WXCrystal::ReleaseCrystalGLDisplayList() { mGLListBusy.store(false); }

bool WXCrystal::IsGLListBusy() const { return mGLListBusy.load(); }

void WXCrystal::OnMenuCrystalGL(wxCommandEvent&) {
  // One view per crystal; choosing it again does nothing.
  if (mpCrystalGL.load() != nullptr) return;
  const wxString name = wxString::FromUTF8(mpCrystalObj->GetName());
  auto* frame = new wxFrame(this, wxID_ANY, name, wxDefaultPosition, wxSize(400, 400),
                            wxDEFAULT_FRAME_STYLE);
  auto* view = new WXGLCrystalCanvas(this, frame, wxID_ANY, wxDefaultPosition, wxDefaultSize);
  mGLViewCount.fetch_add(1);
  mpCrystalGL.store(view);
  frame->Show();
  frame->CreateStatusBar(1, wxST_SIZEGRIP, 0);
  frame->SetStatusText(name, 0);
  UpdateGL(false, -0.1f, 1.1f, -0.1f, 1.1f, -0.1f, 1.1f);
}

void WXCrystal::NotifyCrystalGLDelete() {
  mpCrystalGL.store(nullptr);
  // Releases a worker waiting for the view that goes.
  mGLViewCount.fetch_add(1);
  // The names went with the view's context.
  mCrystalGLDisplayList = 0;
  mCrystalGLLabelDisplayList = 0;
}

void WXCrystal::UpdateCrystalGLTitle() {
  if (WXGLCrystalCanvas* view = mpCrystalGL.load())
    view->GetParent()->SetLabel(wxString::FromUTF8(mpCrystalObj->GetName()));
}

}  // namespace Varnex
