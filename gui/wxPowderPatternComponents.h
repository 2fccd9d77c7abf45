#ifndef VARNEX_GUI_WXPOWDERPATTERNCOMPONENTS_H
#define VARNEX_GUI_WXPOWDERPATTERNCOMPONENTS_H
// The panels of the parts of a powder pattern, shown in the component list
// of the pattern's panel: a background (WXPowderPatternBackground), a
// crystalline phase (WXPowderPatternDiffraction) with its March-Dollase
// texture (WXTextureMarchDollase), and one row per texture phase
// (WXTexturePhaseMarchDollase).
//
// Parameter fields are made by their parameters (RefinablePar::WXCreate),
// so a parameter that goes takes its field with it, and then relabelled and
// resized where these panels show them differently.
//
// Every command that writes or computes is refused during a run.
#include <wx/wx.h>

#include <array>

#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "diffraction/TextureMarchDollase.h"
#include "gui/wxRefinableObj.h"
#include "gui/wxVeskObj.h"

namespace Varnex {

// The identifiers of this module, drawn at first use in this order.
enum {
  kPowderBackgroundImportId,
  kPowderDiffCrystalId,
  kPowderDiffSaveHKLFcalcId,
  kTextureAddPhaseId
};
const std::array<int, 4>& PowderComponentIds();
#define ID_POWDERBACKGD_IMPORT (::Varnex::PowderComponentIds()[::Varnex::kPowderBackgroundImportId])
#define ID_POWDERDIFF_CRYSTAL (::Varnex::PowderComponentIds()[::Varnex::kPowderDiffCrystalId])
#define ID_POWDERDIFF_SAVEHKLFCALC (::Varnex::PowderComponentIds()[::Varnex::kPowderDiffSaveHKLFcalcId])
#define ID_TEXTURE_ADDPHASE (::Varnex::PowderComponentIds()[::Varnex::kTextureAddPhaseId])

// A field made by the parameter itself, then given its own label (the "R"
// of the refined box follows it) and the width of its value.
WXFieldRefPar* MakeLabelledParField(wxWindow* parent, RefinablePar& par, const std::string& label,
                                    int width);

class WXPowderPatternBackground : public WXRefinableObj {
 public:
  WXPowderPatternBackground(wxWindow* parent, PowderPatternBackground* background);
  // Reads the background points of a file the user picks. A file that
  // cannot be read is reported and leaves the background as it was.
  void OnMenuImportUserBackground(wxCommandEvent&);
  static const VeskEventTable& EventTable();

 private:
  PowderPatternBackground* mpBackground;
};

class WXTextureMarchDollase;

class WXPowderPatternDiffraction : public WXRefinableObj {
 public:
  WXPowderPatternDiffraction(wxWindow* parent, PowderPatternDiffraction* phase);
  // The crystal button shows the phase's crystal, or nothing while the
  // phase has none.
  void UpdateUI() override;
  void OnChangeCrystal(wxCommandEvent&);
  // Writes the reflections with their calculated structure factors; the
  // previous file is replaced only once the new one is complete.
  void OnMenuSaveHKLFcalc(wxCommandEvent&);
  static const VeskEventTable& EventTable();

  WXFieldChoice* GetCrystalField() const { return mpFieldCrystal; }
  WXTextureMarchDollase* GetTexturePanel() const { return mpTexturePanel; }

 private:
  PowderPatternDiffraction* mpPowderPatternDiffraction;
  // Null until made: a child's layout during construction climbs up here.
  WXFieldChoice* mpFieldCrystal = nullptr;
  WXTextureMarchDollase* mpTexturePanel = nullptr;
};

class WXTextureMarchDollase : public WXRefinableObj {
 public:
  WXTextureMarchDollase(wxWindow* parent, TextureMarchDollase* texture);
  // A phase with fraction 0, March coefficient 1 and direction (1, 0, 0);
  // its row appears through the phase registry's panel.
  void OnAddTexturePhase(wxCommandEvent&);
  static const VeskEventTable& EventTable();

 private:
  TextureMarchDollase* mpTextureMarchDollase;
};

// One texture phase: "fraction", "March Coeff.", "H", "K", "L", the
// texture's parameters that hold the phase's values.
class WXTexturePhaseMarchDollase : public WXVeskObjBasic {
 public:
  WXTexturePhaseMarchDollase(wxWindow* parent, TexturePhaseMarchDollase* phase,
                             TextureMarchDollase* texture);
  // Tells the phase its row is gone.
  ~WXTexturePhaseMarchDollase() override;
  bool Layout() override;
  // Copies only; the row's controls are written by its registry panel's
  // UpdateUI.
  void VeskUpdate() override;
  void UpdateUI() override;

  WXFieldRefPar* GetField(unsigned i) const;

 private:
  wxBoxSizer* mpSizer;
  WXVeskObjBasicList mList;
  TexturePhaseMarchDollase* mpTexturePhase;
  bool mIsLayingOut = false;
};

// The panel classes of this module for the refinable-panel table, and the
// hooks of the texture-phase row.
void AddPowderComponentPanels();
void InstallPowderComponentHooks();
void RemovePowderComponentHooks();

}  // namespace Varnex

#endif
