/*
 * Keeps one process-wide atomic flag for the run state; RefuseDuringRun reads it and turns an
 * active run into a message and a veto.
 */
#include "gui/GuiRunState.h"

#include <wx/msgdlg.h>

#include <atomic>

namespace Varnex {

namespace {
std::atomic<bool> gRunActive{false};
}

bool GuiRunIsActive() { return gRunActive.load(); }

void SetGuiRunActive(bool active) { gRunActive.store(active); }

bool RefuseDuringRun(wxWindow* parent) {
  if (!GuiRunIsActive()) return false;
  wxMessageBox("An optimization is running: stop it first.", "Drel", wxOK | wxICON_ERROR, parent);
  return true;
}

}  // namespace Varnex
