#ifndef VARNEX_GUI_WXPOWDERPATTERN_H
#define VARNEX_GUI_WXPOWDERPATTERN_H
// WXPowderPattern: the panel of a powder pattern. Menus import the observed
// data (nine text formats) or set up a flat pattern for simulation, save the
// observed and calculated data as text, add components, choose the
// radiation, open the profile graph, fit the scale factors and exclude 2theta
// regions; fields edit the three 2theta corrections and the sin(theta)/
// lambda cut-off; a read-out row shows chi-square, GoF, Rwp and Rp; below
// come the radiation row and the panel of the components.
//
// Every command is refused while a run is active. VeskUpdate may run in the
// worker: it computes the statistics there and hands the graph its data
// under the graph lock, which the graph's destructor also takes.
#include <wx/wx.h>

#include <array>
#include <mutex>

#include "gui/wxRefinableObj.h"
#include "gui/wxRegistry.h"

namespace Varnex {

class PowderPattern;
class PowderPatternComponent;
class WXPowderPatternGraph;

class WXPowderPattern : public WXRefinableObj {
 public:
  WXPowderPattern(wxWindow* parent, PowderPattern* pattern);
  // Closes the graph first, which then no longer reaches this panel.
  ~WXPowderPattern() override;

  // Any thread: statistics, the graph's data, then every child's copy.
  void VeskUpdate() override;
  // GUI thread: the graph frame's title, then the name and the children.
  void UpdateUI() override;

  PowderPattern* GetPowderPattern() const { return mpPowderPattern; }
  // Called by the graph's destructor.
  void NotifyDeleteGraph();
  // The graph while its window exists, else null (GUI thread).
  WXPowderPatternGraph* GetGraph();
  WXRegistry<PowderPatternComponent>* GetComponentRegistryPanel() const { return mpComponentRegistryPanel; }
  // The read-outs as the last VeskUpdate computed them.
  float GetChi2() const { return mChi2; }
  float GetGoF() const { return mGoF; }
  float GetRwp() const { return mRwp; }
  float GetRp() const { return mRp; }

  void OnMenuSaveText(wxCommandEvent&);
  void OnMenuSimulate(wxCommandEvent&);
  void OnMenuImportFullProf(wxCommandEvent&);
  void OnMenuImportPSI(wxCommandEvent&);
  void OnMenuImportILL(wxCommandEvent&);
  void OnMenuImportXdd(wxCommandEvent&);
  void OnMenuImportCPI(wxCommandEvent&);
  void OnMenuImportFullProf4(wxCommandEvent&);
  void OnMenuImportMultiDetectorLLBG42(wxCommandEvent&);
  void OnMenuImport2ThetaObsSigma(wxCommandEvent&);
  void OnMenuImport2ThetaObs(wxCommandEvent&);
  void OnMenuAddCompBackgd(wxCommandEvent&);
  void OnMenuAddCompVesk(wxCommandEvent&);
  void OnMenuSetWavelength(wxCommandEvent& event);
  void OnMenuShowGraph(wxCommandEvent&);
  void OnMenuFitScaleForR(wxCommandEvent&);
  void OnMenuFitScaleForRw(wxCommandEvent&);
  void OnMenuAdd2ThetaExclude(wxCommandEvent&);

  // The identifiers of this panel, drawn at first use in this order.
  enum {
    ID_POWDER_MENU_COMP_ADDBACKGD,
    ID_POWDER_MENU_COMP_ADDCRYSTAL,
    ID_POWDER_MENU_GRAPH,
    ID_POWDER_MENU_SAVETEXT,
    ID_POWDER_MENU_SIMULATE,
    ID_POWDER_MENU_IMPORT_FULLPROF,
    ID_POWDER_MENU_IMPORT_PSI,
    ID_POWDER_MENU_IMPORT_ILL,
    ID_POWDER_MENU_IMPORT_XDD,
    ID_POWDER_MENU_IMPORT_CPI,
    ID_POWDER_MENU_IMPORT_FULLPROF4,
    ID_POWDER_MENU_IMPORT_MULTIDETECTORLLBG42,
    ID_POWDER_MENU_IMPORT_2THETAOBSSIGMA,
    ID_POWDER_MENU_IMPORT_2THETAOBS,
    ID_POWDER_MENU_FITSCALE_R,
    ID_POWDER_MENU_FITSCALE_RW,
    ID_POWDER_MENU_RADIATION_XRAY,
    ID_POWDER_MENU_RADIATION_NEUTRON,
    ID_POWDER_MENU_WAVELENGTH_MONO,
    ID_POWDER_MENU_TUBE_AG,
    ID_POWDER_MENU_TUBE_MO,
    ID_POWDER_MENU_TUBE_CU,
    ID_POWDER_MENU_TUBE_FE,
    ID_POWDER_MENU_TUBE_CR,
    ID_POWDER_MENU_TUBE_AGA1,
    ID_POWDER_MENU_TUBE_MOA1,
    ID_POWDER_MENU_TUBE_CUA1,
    ID_POWDER_MENU_TUBE_FEA1,
    ID_POWDER_MENU_TUBE_CRA1,
    ID_POWDER_MENU_ADD_2THETA_EXCLUDE,
    KEY_POWDER_MENU_COMPONENTS,
    KEY_POWDER_MENU_RADIATION,
    KEY_POWDER_MENU_PATTERN,
    kNbId
  };
  static const std::array<int, kNbId>& Ids();
  static const VeskEventTable& EventTable();

  // "Simulation mode" takes at most this many points.
  static constexpr long kMaxSimulationPoints = 1000000;

 private:
  // The file dialog of an import, then the importer with the chosen path.
  void Import(const char* wildcard, void (PowderPattern::*importer)(const std::string&));
  void Import(void (PowderPattern::*importer)(const std::string&, int));
  // A newly made component joins the pattern (or is deleted when refused).
  void AddComponent(PowderPatternComponent* component);
  void FitScale(bool forR);

  PowderPattern* mpPowderPattern;
  WXRegistry<PowderPatternComponent>* mpComponentRegistryPanel = nullptr;
  // The graph and the lock under which it is set, cleared and fed.
  std::mutex mGraphLock;
  WXPowderPatternGraph* mpGraph = nullptr;
  float mChi2 = 0, mGoF = 0, mRwp = 0, mRp = 0;
  // The field's copy of the pattern's cut-off (the pattern has no reference
  // to it); written back, with a click, after every edit.
  float mMaxSinThetaOvLambda = 0;
};

}  // namespace Varnex

#endif
