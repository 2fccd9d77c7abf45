#ifndef VARNEX_GUI_WXSCATTERER_H
#define VARNEX_GUI_WXSCATTERER_H
// The panel of a scatterer (WXScatterer: the refinable-object panel with a
// row of the fractional position and the occupancy), from which the atom,
// Z-matrix and molecule panels derive, and the atom panel (WXAtom: the same
// with a choice of the atom's scattering power).
//
// An atom rebuilds its parameter list when its power changes (the old
// parameters are deleted), and a dummy atom has none. Every parameter field
// here is made through its parameter, so a parameter that goes destroys its
// field at once; the panel then finds the parameter that owns the same value
// again at its next UpdateUI (GUI thread) and makes the field anew in its
// old place. No field is ever bound to a deleted parameter or to none.
#include <wx/wx.h>

#include <array>
#include <string>

#include "gui/wxRefinableObj.h"

namespace Varnex {

class Scatterer;
class Atom;

// A parameter field under parent, made through the parameter (which
// destroys it when it goes first), labelled label + "R" as every parameter
// row is. Null when the GUI's field hook is not installed.
WXFieldRefPar* MakeLabelledParField(wxWindow* parent, RefinablePar& par, const std::string& label);

class WXScatterer : public WXRefinableObj {
 public:
  WXScatterer(wxWindow* parent, Scatterer* scatterer);

  // Makes again the position fields whose parameter was rebuilt, then the
  // refinable-object panel's UpdateUI.
  void UpdateUI() override;
  // Forgets a position field that goes with its parameter.
  void DetachChild(WXVeskObjBasic* child) override;

  Scatterer& GetScatterer() const { return *mpScatterer; }
  // The "x:", "y:", "z:" and "Occup:" fields (0 to 3); null while the
  // scatterer has no parameter for that value.
  WXFieldRefPar* GetPositionField(int i) const { return mPositionFields[i].field; }

 protected:
  Scatterer* mpScatterer;

 private:
  struct PositionField {
    const float* value;  // the scatterer's value, which names its parameter
    const char* label;
    wxBoxSizer* place;  // the field's place in the row, kept while it has none
    WXFieldRefPar* field;
  };
  // Makes the field if the scatterer has a parameter for its value; true
  // when one was made.
  bool MakePositionField(PositionField& slot);

  std::array<PositionField, 4> mPositionFields;
};

class WXAtom : public WXScatterer {
 public:
  WXAtom(wxWindow* parent, Atom* atom);

  // The power's name (or "Dummy") on the choice's button, then the
  // scatterer panel's UpdateUI.
  void UpdateUI() override;
  // Asks for a power among the crystal's and re-initialises the atom with it.
  void OnChangeScattPow(wxCommandEvent&);

  WXFieldChoice* GetScattPowChoice() const { return mpFieldScattPower; }
  // ID_ATOM_SCATTPOW, drawn at first use.
  static int ScattPowId();
  static const VeskEventTable& EventTable();

 private:
  Atom* mpAtom;
  WXFieldChoice* mpFieldScattPower;
};

}  // namespace Varnex

#endif
