#ifndef VARNEX_GUI_WXZSCATTERER_H
#define VARNEX_GUI_WXZSCATTERER_H
// The panel of a Z-matrix scatterer (WXZScatterer: the scatterer panel with
// the orientation angles, one row per Z-atom and the menus that add rows,
// change the pivot, set relative limits, read and write Fenske-Hall files
// and turn the group into a molecule) and the row of one Z-atom (WXZAtom).
#include <wx/wx.h>

#include <array>
#include <string>

#include "gui/wxScatterer.h"

namespace Varnex {

class ZAtom;
class ZScatterer;
template <class T>
class WXRegistry;

// The name of a Z-atom; a validated text is written with ZAtom::SetName.
class WXFieldZAtomName : public WXField {
 public:
  WXFieldZAtomName(wxWindow* parent, ZAtom& atom, int fieldId, int width);
  void VeskUpdate() override {}
  // Shows the row's name when it differs from what the control last showed.
  void UpdateUI() override;
  void Revert() override;
  void ValidateUserInput() override;
  void OnEnter(wxCommandEvent&);
  void OnText(wxCommandEvent&);
  wxTextCtrl* GetTextCtrl() const { return mpTextCtrl; }

 private:
  ZAtom* mpZAtom;
  wxTextCtrl* mpTextCtrl;
  std::string mShownName;
  bool mIsWritingUI = false;
};

class WXZAtom : public WXVeskObjBasic {
 public:
  WXZAtom(wxWindow* parent, ZAtom* zatom);
  // Takes its fields out of the child list before the window base goes.
  ~WXZAtom() override;

  bool Layout() override;
  void VeskUpdate() override;
  void UpdateUI() override;
  void OnChangeScattPow(wxCommandEvent&);

  ZAtom& GetZAtom() const { return *mpZAtom; }
  WXFieldZAtomName* GetNameField() const { return mpFieldName; }
  WXFieldChoice* GetScattPowChoice() const { return mpFieldScattPower; }
  // The child list: "Type:", then the bond, angle and dihedral fields the
  // row has, then "Occup." (while the row has an occupancy parameter).
  const WXVeskObjBasicList& GetChildren() const { return mList; }
  static const VeskEventTable& EventTable();

 private:
  // A field of the Z-scatterer's parameter that owns the value, added to the
  // row and the child list; none when no parameter owns it.
  void AddValueField(const float* value, const std::string& label);
  void Forget(WXVeskObjBasic* child);

  ZAtom* mpZAtom;
  wxBoxSizer* mpSizer;
  WXFieldZAtomName* mpFieldName;
  WXFieldChoice* mpFieldScattPower;
  WXVeskObjBasicList mList;
};

class WXZScatterer : public WXScatterer {
 public:
  WXZScatterer(wxWindow* parent, ZScatterer* zscatterer);

  void OnMenuAddZAtom(wxCommandEvent&);
  void OnMenuSetLimits(wxCommandEvent& event);
  void OnMenuChangePivotAtom(wxCommandEvent&);
  void OnMenuImportZMatrix(wxCommandEvent&);
  void OnMenuExportZMatrix(wxCommandEvent&);
  void OnMenuConvertToMolecule(wxCommandEvent&);

  ZScatterer& GetZScatterer() const { return *mpZScatterer; }
  WXRegistry<ZAtom>* GetZAtomRegistryPanel() const { return mpWXZAtomRegistry; }

  // The module's identifiers, drawn at first use in this order.
  enum {
    kZAtomName,
    kZAtomScattPow,
    kMenuAtom,
    kMenuAddAtom,
    kMenuChangePivot,
    kMenuLimitsBond,
    kMenuLimitsAngle,
    kMenuLimitsDihed,
    kMenuFile,
    kMenuImportFHZ,
    kMenuExportFHZ,
    kMenuConvertMolecule,
    kNbIds
  };
  static const std::array<int, kNbIds>& Ids();
  static const VeskEventTable& EventTable();

 private:
  ZScatterer* mpZScatterer;
  WXRegistry<ZAtom>* mpWXZAtomRegistry;
};

void InstallZAtomRowHooks();
void RemoveZAtomRowHooks();

}  // namespace Varnex

#endif
