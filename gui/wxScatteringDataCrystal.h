#ifndef VARNEX_GUI_WXSCATTERINGDATACRYSTAL_H
#define VARNEX_GUI_WXSCATTERINGDATACRYSTAL_H
// The crystal button of the panels of data computed from one crystal (a
// single-crystal data set, a crystalline phase of a powder pattern).
#include <wx/wx.h>

#include "diffraction/ScatteringData.h"
#include "gui/wxVeskObj.h"

namespace Varnex {

// The crystal's name on the button, or nothing while there is no crystal
// (rather than the name of one that has gone). The field may not be made
// yet (null): a child's layout during the panel's construction comes here.
void ShowCrystalOf(const ScatteringData& data, WXFieldChoice* field);

// Lets the user pick a crystal of the crystal list and gives it to the
// data; false (nothing changed) on Cancel.
bool ChooseCrystalFor(ScatteringData& data, wxWindow* parent);

}  // namespace Varnex

#endif
