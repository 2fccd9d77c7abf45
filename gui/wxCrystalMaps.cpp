// The Fourier-map commands of the 3D view. Until the maps are built, the
// view has none: loading says so, and the other map items stay disabled.
#include "gui/wxCrystalGL.h"

namespace Varnex {

void WXGLCrystalCanvas::OnLoadFourier(wxCommandEvent&) {
  wxMessageBox("Fourier maps are not available in this version.", "Drel", wxOK, this);
}
void WXGLCrystalCanvas::LoadFourier(const std::string&) {}
void WXGLCrystalCanvas::OnChangeContourValue(wxCommandEvent&) {}
void WXGLCrystalCanvas::OnAddContourValue(wxCommandEvent&) {}
void WXGLCrystalCanvas::OnChangeFourierColour(wxCommandEvent&) {}
void WXGLCrystalCanvas::OnToggleWireFrame(wxCommandEvent&) {}
void WXGLCrystalCanvas::OnUnloadFourier(wxCommandEvent&) {}
void WXGLCrystalCanvas::OnFourierChangeBbox(wxCommandEvent&) {}
int WXGLCrystalCanvas::ChooseContourList() { return 0; }
int WXGLCrystalCanvas::ChooseMap() { return 0; }
void WXGLCrystalCanvas::DrawMaps() {}
void WXGLCrystalCanvas::AppendMapValues(std::string&, float, float, float) const {}
void WXGLCrystalCanvas::DeleteMaps() {}

}  // namespace Varnex
