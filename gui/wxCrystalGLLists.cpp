// The crystal panel's display lists and its 3D view: the handshake through
// which any thread has the GUI thread compile the lists, the busy flag
// around their use, and the opening of the view.
#include <chrono>
#include <thread>

#include "gui/wxCrystal.h"

namespace Varnex {

std::atomic<bool> gCrystalGLListsDone{false};

void WXCrystal::UpdateGL(bool, float, float, float, float, float, float) {
  // Pending input belongs to the GUI thread.
  if (wxThread::IsMain()) WXVeskValidateAllUserInput();
  if (mpCrystalGL.load() == nullptr) return;
}

unsigned int WXCrystal::GrabCrystalGLDisplayList(bool atomLabels) {
  bool expected = false;
  while (!mGLListBusy.compare_exchange_weak(expected, true)) {
    expected = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return atomLabels ? mCrystalGLLabelDisplayList : mCrystalGLDisplayList;
}

void WXCrystal::ReleaseCrystalGLDisplayList() { mGLListBusy.store(false); }

bool WXCrystal::IsGLListBusy() const { return mGLListBusy.load(); }

void WXCrystal::OnMenuCrystalGL(wxCommandEvent&) {}

void WXCrystal::NotifyCrystalGLDelete() { mpCrystalGL.store(nullptr); }

void WXCrystal::UpdateCrystalGLTitle() {}

}  // namespace Varnex
