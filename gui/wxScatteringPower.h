#ifndef VARNEX_GUI_WXSCATTERINGPOWER_H
#define VARNEX_GUI_WXSCATTERINGPOWER_H
// The panels of the scattering powers in a crystal's list of powers: the
// atomic power (symbol, Biso, ML error) and the uniform sphere (radius,
// Biso), each with a "Colour" menu that sets the display colour.
#include <wx/wx.h>

#include <array>

#include "gui/wxRefinableObj.h"

namespace Varnex {

class ScatteringPower;
class ScatteringPowerAtom;
class ScatteringPowerSphere;

class WXScatteringPowerAtom : public WXRefinableObj {
 public:
  WXScatteringPowerAtom(wxWindow* parent, ScatteringPowerAtom* power);

  // The symbol into its field, then the refinable-object panel's UpdateUI.
  void UpdateUI() override;
  // The name field as the base panel does; the symbol field re-initialises
  // the power from the element tables. A symbol the tables do not know is
  // refused with a message and the power is left as it was.
  bool OnChangeName(int fieldId) override;
  void OnChangeColour(wxCommandEvent&);

  WXFieldName* GetSymbolField() const { return mpFieldSymbol; }
  // ID_SCATTPOWATOM_SYMBOL, ID_SCATTPOWATOM_MENU_COLOUR,
  // ID_SCATTPOWATOM_MENU_COLOUR_SETRGB, drawn at first use in this order.
  enum { kSymbolId, kMenuColourId, kSetRGBId };
  static const std::array<int, 3>& Ids();
  static const VeskEventTable& EventTable();

 private:
  ScatteringPowerAtom* mpScatteringPower;
  WXFieldName* mpFieldSymbol;
};

class WXScatteringPowerSphere : public WXRefinableObj {
 public:
  WXScatteringPowerSphere(wxWindow* parent, ScatteringPowerSphere* power);

  void OnChangeColour(wxCommandEvent&);

  // ID_SCATTPOWSPHERE_MENU_COLOUR, ID_SCATTPOWSPHERE_MENU_COLOUR_SETRGB.
  enum { kMenuColourId, kSetRGBId };
  static const std::array<int, 2>& Ids();
  static const VeskEventTable& EventTable();

 private:
  ScatteringPowerSphere* mpScatteringPower;
};

}  // namespace Varnex

#endif
