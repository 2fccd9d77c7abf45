#ifndef VARNEX_GUI_WXRADIATION_H
#define VARNEX_GUI_WXRADIATION_H
// WXRadiation: the one-row editor of a Radiation inside a data-set panel
// (radiation kind, spectrum, wavelength, polarisation rate and the two
// X-ray tube constants). A bare WXVeskObjBasic: no name, menu or collapse
// button. Its panel is made through Radiation::WXCreate.
#include <wx/wx.h>

#include "gui/wxVeskObj.h"

namespace Varnex {

class Radiation;

class WXRadiation : public WXVeskObjBasic {
 public:
  WXRadiation(wxWindow* parent, Radiation* radiation);
  // Tells the radiation its row is gone.
  ~WXRadiation() override;

  // Every field's copy (any thread), then UpdateUI at once in the GUI
  // thread or one queued update event from another thread.
  void VeskUpdate() override;
  void UpdateUI() override;
  // A field that grew widens the row and its place in the parent's sizer.
  bool Layout() override;

  Radiation& GetRadiation() const { return *mpRadiation; }
  // The six fields, left to right.
  WXField* GetField(unsigned i) const;
  static const VeskEventTable& EventTable();

 private:
  Radiation* mpRadiation;
  WXVeskObjBasicList mList;
  wxBoxSizer* mpSizer;
};

}  // namespace Varnex

#endif
