#ifndef VARNEX_GUI_WXDIFFRACTIONSINGLECRYSTAL_H
#define VARNEX_GUI_WXDIFFRACTIONSINGLECRYSTAL_H
// The panel of one single-crystal data set: its radiation row, its crystal,
// the maximum sin(theta)/lambda, and chi-square, goodness of fit, Rw and R
// as the last update computed them; menus to import observed intensities,
// to generate a reflection list for a simulation, to write observed and
// calculated intensities or calculated structure factors, and to choose the
// radiation.
//
// Every command that writes or computes is refused during a run. Numbers
// the user types in a dialog are refused (with a message, nothing changed)
// when they cannot be used: a count of reflections that is not above 0, an
// angle or wavelength that is not a finite number above 0.
#include <wx/wx.h>

#include <array>

#include "diffraction/DiffractionDataSingleCrystal.h"
#include "gui/wxRefinableObj.h"

namespace Varnex {

// The identifiers of this module, drawn at first use in this order.
enum {
  kDiffSingleSaveHKLIobsIcalc,
  kDiffSingleSaveHKLFcalc,
  kDiffSingleSimulate,
  kDiffSingleImportHKLIobs,
  kDiffSingleImportHKLIobsSigma,
  kDiffSingleImportJanaM91,
  kDiffSingleMenuRadiation,
  kDiffSingleRadiationXRay,
  kDiffSingleRadiationNeutron,
  kDiffSingleWavelengthMono,
  kDiffSingleTubeAg,
  kDiffSingleTubeMo,
  kDiffSingleTubeCu,
  kDiffSingleTubeFe,
  kDiffSingleTubeCr,
  kDiffSingleTubeAgA1,
  kDiffSingleTubeMoA1,
  kDiffSingleTubeCuA1,
  kDiffSingleTubeFeA1,
  kDiffSingleTubeCrA1,
  kDiffSingleCrystal,
  kNbDiffSingleIds
};
const std::array<int, kNbDiffSingleIds>& DiffSingleIds();

class WXDiffractionSingleCrystal : public WXRefinableObj {
 public:
  WXDiffractionSingleCrystal(wxWindow* parent, DiffractionDataSingleCrystal* data);

  // Chi-square, GoF (0 without observed intensities), Rw and R into the
  // panel's copies, then the fields; any thread.
  void VeskUpdate() override;
  // The crystal button (empty without a crystal), then the fields; GUI
  // thread.
  void UpdateUI() override;

  void OnMenuSimulate(wxCommandEvent&);
  void OnMenuImport(wxCommandEvent&);
  void OnMenuSaveHKLIobsIcalc(wxCommandEvent&);
  void OnMenuSaveHKLFcalc(wxCommandEvent&);
  void OnMenuSetWavelength(wxCommandEvent&);
  void OnChangeCrystal(wxCommandEvent&);
  static const VeskEventTable& EventTable();

  WXFieldChoice* GetCrystalField() const { return mpFieldCrystal; }
  WXFieldPar<float>* GetMaxSinThetaOvLambdaField() const { return mpFieldMaxSinThetaOvLambda; }
  // 0 Chi^2, 1 GoF, 2 Rwp, 3 Rp.
  WXFieldPar<float>* GetStatField(int i) const { return mpStatFields[i]; }
  WXVeskObjBasic* GetRadiationRow() const { return mpRadiationRow; }

 private:
  DiffractionDataSingleCrystal* mpData;
  WXVeskObjBasic* mpRadiationRow = nullptr;
  // Null until made: a child's layout during construction climbs up here.
  WXFieldChoice* mpFieldCrystal = nullptr;
  WXFieldPar<float>* mpFieldMaxSinThetaOvLambda = nullptr;
  WXFieldPar<float>* mpStatFields[4] = {};
  // The field edits this copy; each write goes on to the data set through
  // its setter, and each update brings the copy back from the data set.
  float mMaxSinThetaOvLambda;
  float mChi2 = 0, mGoF = 0, mRwp = 0, mRp = 0;
};

void AddDiffractionSingleCrystalPanel();

}  // namespace Varnex

#endif
