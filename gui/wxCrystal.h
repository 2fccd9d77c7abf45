#ifndef VARNEX_GUI_WXCRYSTAL_H
#define VARNEX_GUI_WXCRYSTAL_H
// The panel of a crystal: name, options, the anti-bump cost (shown twice),
// the lattice, the space group, the registry panels of the crystal's
// scattering powers and scatterers, and the menus that add, remove and copy
// them, write the crystal as text or CIF and open the 3D view.
//
// The panel also owns the two display lists the 3D view replays (the
// crystal and its atom labels) and is the only place they are compiled, in
// the GUI thread; a worker that updates the panel asks the GUI thread to do
// it (the handshake functions live in wxCrystalGLLists.cpp).
//
// Updates: the atom, molecule and Z-matrix panels inside the registry panels
// have no handler of their own for the queued update event, so theirs
// travels up to this panel, whose UpdateUI refreshes all its children.
//
// Every command refuses during an optimisation run (the run reads the
// crystal); a worker's display-list request is always served.
#include <wx/wx.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "gui/wxRefinableObj.h"
#include "gui/wxRegistry.h"

namespace Varnex {

class Crystal;
class Scatterer;
class ScatteringPower;
class WXGLCrystalCanvas;

// The identifiers of the crystal panel and, right after them, those of its
// 3D view, drawn together at first use in this order.
struct WXCrystalIds {
  int menuSaveCIF, menuSaveText, menuDisplayKey, menuCrystalGL, menuScatterersKey;
  int menuAddAntiBumpDist, menuSetRelativeXYZLimits, menuRemoveScattPow, menuAddScattPowAtom,
      menuAddScattPowSphere, menuAddAtom, menuAddMolecule, menuImportFenskeHallZMatrix;
  // Tetrahedron, octahedron, triangle plane, square plane, cube, antiprism
  // tetragonal, prism trigonal, icosahedron (menu order).
  std::array<int, 8> menuAddPolyhedron;
  int menuRemoveScatterer, menuDuplicateScatterer, fieldSpaceGroup;
  // The 3D view's: "&Update" first (the crystal panel posts it to the view
  // to have its lists rebuilt), then the others in the view's order.
  int ID_GL_UPDATE, ID_GL_SHOW_ATOM_LABELS, ID_GL_SHOW_CURSOR, ID_GL_SET_VIEW_CENTRE,
      ID_GL_UPDATE_UI, ID_GL_CHANGE_LIMITS, ID_GL_SHOW_CRYSTAL, ID_GL_LOAD_FOURIER,
      ID_GL_CHANGE_CONTOUR, ID_GL_ADD_CONTOUR, ID_GL_SHOW_FOURIER, ID_GL_FOURIER_COLOUR,
      ID_GL_WIREFRAME, ID_GL_UNLOAD_FOURIER, ID_GL_FOURIER_LIMITS;
};
const WXCrystalIds& CrystalIds();

// Set by the GUI thread when it has compiled a crystal's display lists for
// a waiting worker (wxCrystalGLLists.cpp).
extern std::atomic<bool> gCrystalGLListsDone;
// While set (by the GUI thread, only while it waits for a worker to end),
// a worker's request for display lists is given up at once instead of
// waiting for a GUI thread that cannot serve it (wxCrystalGLLists.cpp).
extern std::atomic<bool> gCrystalGLRequestsReleased;

class WXCrystal : public WXRefinableObj {
 public:
  WXCrystal(wxWindow* parent, Crystal* crystal);
  // Closes the open view first: its destructor calls back into the panel.
  ~WXCrystal() override;

  // The cost copy, every child's copy, then UpdateUI (GUI thread) or one
  // queued update event; then the display lists for the default box, -0.1
  // to 1.1 on each axis. Any thread.
  void VeskUpdate() override;
  // The space-group symbol, the view frame's title, then the name and every
  // child. GUI thread.
  void UpdateUI() override;
  // The name, or a new space-group symbol: a symbol the space-group library
  // cannot use is refused with a message and the crystal is unchanged.
  bool OnChangeName(int fieldId) override;

  // ---- the display-list handshake and the 3D view (wxCrystalGLLists.cpp)
  // Recompiles both display lists for the open view, from any thread; the
  // box is fractional. Nothing when no view is open.
  void UpdateGL(bool onlyIndependentAtoms, float xMin, float xMax, float yMin, float yMax,
                float zMin, float zMax);
  // Waits until the lists are free, marks them busy and returns the labels'
  // list (true) or the crystal's. Each grab is paired with one release.
  unsigned int GrabCrystalGLDisplayList(bool atomLabels);
  void ReleaseCrystalGLDisplayList();
  // Whether the lists are busy now, without waiting.
  bool IsGLListBusy() const;
  // "3D Display": opens the view (at most one per crystal).
  void OnMenuCrystalGL(wxCommandEvent& event);
  // Called by the view when it is destroyed.
  void NotifyCrystalGLDelete();
  // Compiles both lists for the open view's own box, in the GUI thread:
  // for a waiting worker's request, or (when no run is active) for the
  // GUI's own updates and the view's first paint.
  void CompileGLLists(bool onlyIndependentAtoms, bool forWaitingWorker = false);
  // The open view's frame takes the crystal's name as its title; nothing
  // without a view. GUI thread.
  void UpdateCrystalGLTitle();
  WXGLCrystalCanvas* GetCrystalGL() const { return mpCrystalGL.load(); }

  Crystal& GetCrystal() const { return *mpCrystalObj; }

  // ---- commands
  void OnMenuWriteText(wxCommandEvent&);
  void OnMenuWriteCIF(wxCommandEvent&);
  void OnMenuAddAntiBumpDist(wxCommandEvent&);
  void OnMenuSetRelativeXYZLimits(wxCommandEvent&);
  void OnMenuAddScattPowAtom(wxCommandEvent&);
  void OnMenuAddScattPowSphere(wxCommandEvent&);
  void OnButtonRemoveScattPow(wxCommandEvent&);
  // "Add Atom", "Add Molecule" and the eight polyhedra, told apart by the
  // event's id.
  void OnMenuAddScatterer(wxCommandEvent& event);
  void OnMenuImportFenskeHallZMatrix(wxCommandEvent&);
  void OnButtonRemoveScatterer(wxCommandEvent&);
  void OnMenuDuplicateScatterer(wxCommandEvent&);

  WXFieldName* GetSpaceGroupField() const { return mpSpaceGroupField; }
  WXRegistry<Scatterer>* GetScattererRegistryPanel() const { return mpScattererRegistryPanel; }
  WXRegistry<ScatteringPower>* GetScattPowRegistryPanel() const { return mpScattPowRegistryPanel; }
  // The two cost fields ("Antibump cost", "AntiBump") and the lattice fields
  // (a, b, c, alpha, beta, gamma; null where the crystal had no field made).
  WXFieldPar<float>* GetCostField(int i) const { return mpCostFields[i]; }
  WXFieldRefPar* GetLatticeField(int i) const { return mpLatticeFields[i]; }

  // Also forgets a cost or lattice field that goes.
  void DetachChild(WXVeskObjBasic* child) override;

  // The name of the molecule read from a Z-matrix file at that path: what
  // follows its last '/', '\' or ':' (the whole path without any).
  static std::string MoleculeNameFromPath(const std::string& path);

  static const VeskEventTable& EventTable();

 private:
  // A scattering power or scatterer picked from the crystal's, or null
  // (cancelled).
  ScatteringPower* ChoosePower(const std::string& message);
  Scatterer* ChooseScatterer(const std::string& message);
  // Asks for a number; false when cancelled or refused (not a finite
  // number, which is reported).
  bool AskNumber(const std::string& message, const std::string& caption,
                 const std::string& defaultText, float& value);
  // Shows a message box titled caption.
  void Tell(const std::string& text, const std::string& caption = "Whooops");

  Crystal* mpCrystalObj;
  WXFieldName* mpSpaceGroupField = nullptr;
  WXRegistry<Scatterer>* mpScattererRegistryPanel = nullptr;
  WXRegistry<ScatteringPower>* mpScattPowRegistryPanel = nullptr;
  float mShownBumpMergeCost = 0;
  std::array<WXFieldPar<float>*, 2> mpCostFields{};
  std::array<WXFieldRefPar*, 6> mpLatticeFields{};

  // ---- display lists (wxCrystalGLLists.cpp); names belong to the open
  // view's GL context.
  unsigned int mCrystalGLDisplayList = 0;
  unsigned int mCrystalGLLabelDisplayList = 0;
  std::atomic<bool> mGLListBusy{false};
  std::atomic<WXGLCrystalCanvas*> mpCrystalGL{nullptr};
  // The worker's side of the handshake and the GUI thread's answer.
  void RequestGLLists();
  void ServeGLRequest(std::uint64_t request, std::uint64_t view);
  // Requests posted and served, and views opened or closed: a worker
  // waits for its own request, and only while its view stays.
  std::atomic<std::uint64_t> mGLRequestCount{0}, mGLRequestServed{0}, mGLViewCount{0};
};

}  // namespace Varnex

#endif
