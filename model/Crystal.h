#ifndef VARNEX_MODEL_CRYSTAL_H
#define VARNEX_MODEL_CRYSTAL_H
// Crystal: a unit cell with its space group, the scatterers placed in it and
// the scattering powers they use. The crystal owns both. It gathers the
// components of all scatterers into one crystal-wide list (the input of
// every diffraction calculation), corrects the occupancy of atoms on special
// positions or overlapping identical atoms, and scores close contacts as its
// anti-bump cost, which is its log-likelihood in an optimisation.
//
// Caches and their clocks:
//  - the component list is rebuilt when a scatterer's clock, the scatterer
//    list, the lattice, the space group or the correction option is newer
//    than the list;
//  - the distance table (over the symmetry copies of the components) is
//    recomputed when the list, the lattice or the space group is newer, or
//    when a caller needs a wider asymmetric-unit margin than it was built
//    with; the occupancy correction builds it wide enough for the anti-bump
//    cost as well;
//  - the correction factors and the anti-bump cost follow the table.
// One move of one atom therefore costs one list rebuild and one table.
//
// Distances in the table are those of the shortest lattice image, in any
// cell (oblique ones too), for every contact within the table's margin. For
// the correction and the cost the table holds only those contacts, found
// through a grid of cells of the margin's size, so that its build grows
// about linearly with the atoms; the distance listing's table holds every
// pair of kept copies.
//
// Threads: a crystal is used by one thread at a time during a run (the
// optimisation's worker; the GUI redraws while the worker waits). Nothing
// is locked, and const calls write mutable caches:
//  - GetScatteringComponentList rebuilds the component list and its clock,
//    and through the correction the distance table and the factors;
//  - CalcDistTable, CalcDynPopCorr, GetBumpMergeCost and MinDistanceTable
//    write the table, its margin, radius and clock, the working storage of
//    the table and the cost, the correction factors and the cost cache;
//  - the unit cell's matrices and shortest-image data (see UnitCell.h).
//
// The text, CIF and 3D output (Print(ostream&), GLInitDisplayList,
// OutputCIF) are compiled in CrystalOutput.cpp.
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "core/ObjRegistry.h"
#include "core/RefParType.h"
#include "core/RefinableObj.h"
#include "core/VeskVector.h"
#include "model/ParTypes.h"
#include "model/Scatterer.h"
#include "model/ScatteringPower.h"
#include "model/UnitCell.h"

namespace Varnex {

// Working record of the distance table: one kept symmetry copy of a
// component, its fractional coordinates in units of 1/16384 of a cell edge
// (the coordinate modulo 1).
struct DistTableInternalPosition {
  int mAtomIndex;
  int mSymmetryIndex;
  int mX, mY, mZ;
};

class Crystal : public UnitCell {
 public:
  // One symmetry copy of a component seen from a row's reference position.
  struct Neighbour {
    Neighbour(int index, int symmetryIndex, float dist2)
        : mNeighbourIndex(index), mNeighbourSymmetryIndex(symmetryIndex), mDist2(dist2) {}
    int mNeighbourIndex;          // component index in the crystal-wide list
    int mNeighbourSymmetryIndex;  // which symmetry copy of it
    float mDist2;                 // squared minimum-image distance, A^2
  };
  // The row of one component: its reference copy and the kept copies of
  // every component (copies of itself included) but the reference, all of
  // them or those within the table's margin (see GetDistTable).
  struct NeighbourHood {
    int mIndex;
    int mUniquePosSymmetryIndex;
    std::vector<Neighbour> mvNeighbour;
  };
  // An anti-bump distance (stored squared) and whether the pair may merge
  // (sit on top of each other without the steep penalty).
  struct BumpMergePar {
    BumpMergePar() : mDist2(1.f), mCanOverlap(false) {}
    BumpMergePar(float dist2, bool canOverlap) : mDist2(dist2), mCanOverlap(canOverlap) {}
    float mDist2;
    bool mCanOverlap;
  };
  using BumpMergePair = std::pair<const ScatteringPower*, const ScatteringPower*>;
  using BumpMergeList = std::vector<std::pair<BumpMergePair, BumpMergePar>>;

  // What the cost reports for a cell whose angles admit no real metric, so
  // that the move which produced it is rejected.
  static constexpr float kImpossibleCellCost = 1e30f;

  // a = 10, b = 11, c = 12 A, angles pi/2 + 0.1, + 0.2, + 0.3 rad, "P1".
  Crystal();
  // Right angles.
  Crystal(float a, float b, float c, const std::string& spaceGroup);
  // Angles in radians.
  Crystal(float a, float b, float c, float alpha, float beta, float gamma,
          const std::string& spaceGroup);
  // Selects the constructor of a crystal made only for one computation: it
  // enters neither the crystal list nor the global object registries, so no
  // panel or file reader ever sees it.
  struct InternalUse {};
  Crystal(float a, float b, float c, float alpha, float beta, float gamma,
          const std::string& spaceGroup, InternalUse);
  Crystal(const Crystal&) = delete;
  Crystal& operator=(const Crystal&) = delete;
  // Deletes the scatterers, then the scattering powers.
  ~Crystal() override;

  const std::string& GetClassName() const override;  // "Crystal"
  // Also resets the list and correction clocks, so the next request rebuilds.
  void Init(float a, float b, float c, float alpha, float beta, float gamma,
            const std::string& spaceGroup, const std::string& name) override;
  // "Use Dynamical Occupancy Correction" (default "Yes") and "Display
  // Enantiomer" (default "No").
  void InitOptions() override;

  // ---- contents (the crystal owns what it is given)
  void AddScatterer(Scatterer* scatt);
  // Deletes the scatterer. One that this crystal does not hold is refused
  // with a message (false).
  bool RemoveScatterer(Scatterer* scatt);
  // Takes the scatterer out without deleting it: the caller owns it again.
  // It still points to this crystal until it is given another. Refused as
  // RemoveScatterer refuses.
  bool DetachScatterer(Scatterer* scatt);
  int GetNbScatterer() const { return mScattererRegistry.GetNb(); }
  // No bound check: 0 <= i < GetNbScatterer().
  Scatterer& GetScatt(int i) { return mScattererRegistry.GetObj(i); }
  const Scatterer& GetScatt(int i) const { return mScattererRegistry.GetObj(i); }
  ObjRegistry<Scatterer>& GetScattererRegistry() { return mScattererRegistry; }
  const ObjRegistry<Scatterer>& GetScattererRegistry() const { return mScattererRegistry; }

  void AddScatteringPower(ScatteringPower* pow);
  // Deletes the power and the anti-bump distances declared for it. A power
  // that a scatterer of this crystal still uses, or that this crystal does
  // not hold, is refused with a message (false).
  bool RemoveScatteringPower(ScatteringPower* pow);
  // The newest power of that name; absent: the registry's message and
  // VarnexException.
  ScatteringPower& GetScatteringPower(const std::string& name);
  const ScatteringPower& GetScatteringPower(const std::string& name) const;
  ObjRegistry<ScatteringPower>& GetScatteringPowerRegistry() { return mScatteringPowerRegistry; }
  const ObjRegistry<ScatteringPower>& GetScatteringPowerRegistry() const {
    return mScatteringPowerRegistry;
  }

  // ---- the crystal-wide component list
  // Rebuilt first when an input changed (see the header comment); each
  // component carries its occupancy correction factor.
  virtual const ScatteringComponentList& GetScatteringComponentList() const;
  const RefinableObjClock& GetClockScattCompList() const { return mClockScattCompList; }
  // Takes effect at the next GetScatteringComponentList.
  void SetUseDynPopCorr(int choice);

  // ---- distance table, occupancy correction, anti-bump cost
  // Brings the table up to date; margin in A around the asymmetric unit.
  // Every contact within the margin is in the table at its true length; a
  // table built for this call holds no longer ones (a wider table built
  // for another caller may serve it, and then holds more).
  void CalcDistTable(bool fast, float asymUnitMargin) const;
  // Correction factor of every component from identical atoms closer than
  // overlapDist (a neighbour within mergeDist counts fully).
  void CalcDynPopCorr(float overlapDist = 1.f, float mergeDist = .1f) const;
  // 0 without anti-bump distances; very large for an impossible cell.
  float GetBumpMergeCost() const;
  // Merging allowed exactly when p1 and p2 are the same power.
  void SetBumpMergeDistance(const ScatteringPower& p1, const ScatteringPower& p2, float dist);
  // Appended even when the pair is already listed: the newest entry wins.
  void SetBumpMergeDistance(const ScatteringPower& p1, const ScatteringPower& p2, float dist,
                            bool allowMerge);
  const BumpMergeList& GetBumpMergeParList() const { return mBumpMergePar; }
  // The table as last computed (one row per component). What its rows hold
  // depends on who asked for it last:
  //  - CalcDistTable (the occupancy correction, the anti-bump cost): the
  //    copies within the margin of the reference, at their shortest image;
  //  - MinDistanceTable: every kept copy, at its shortest distance.
  // Either way a row lists its copies in one order (component, then
  // symmetry operation), which the sums over it keep.
  const std::vector<NeighbourHood>& GetDistTable() const { return mDistTable; }
  // N x N shortest distances (A) between the components, complete within
  // 4 A; contacts of a component with its own copies at or below minDist
  // (the same site) are ignored, contacts between components never.
  VeskMatrix<float> MinDistanceTable(float minDist) const;
  // The distance listing (compiled with the text output).
  void PrintMinDistanceTable(float minDist, std::ostream& os) const;

  // ---- text, CIF and 3D output (CrystalOutput.cpp)
  using UnitCell::Print;
  // The cell, every component with its occupancy correction and the number
  // of atoms in one cell.
  void Print(std::ostream& os) const override;
  // CIF of the crystal. Atoms closer than 0.5 A to an earlier atom are
  // written as comments only. A cell whose lattice parameters admit no cell
  // writes nothing and returns false, with a message.
  virtual bool OutputCIF(std::ostream& os) const;
  // The same into a file, written beside it and renamed over it when
  // complete. False (with a message) when the cell is impossible or the
  // file could not be written; an existing file is then left as it was.
  bool OutputCIF(const std::string& fileName) const;
  // Print and the distance listing into a file, in the same way.
  bool PrintToFile(const std::string& fileName, float minDist = 0.05f) const;
  // The address written after the program name in the CIF's
  // "_computing_structure_solution" line (default none: the line names the
  // program alone).
  static void SetCIFProjectAddress(const std::string& address);
  static std::string GetCIFProjectAddress();
  // Draws into the display list the caller has opened: the cell outline,
  // the axis letters and the scatterers (or only the scatterers' labels,
  // with displayNames), centred on the box given in fractional coordinates.
  // Mirrored in x with "Display Enantiomer".
  virtual void GLInitDisplayList(bool onlyIndependentAtoms, float xMin, float xMax, float yMin,
                                 float yMax, float zMin, float zMax, bool displayNames) const;

  // ---- XML (CrystalXML.cpp): the "Crystal" element with everything the
  // crystal owns. The reader replaces the crystal's content; a malformed
  // element (XMLInputError) leaves the crystal as it was, with its own
  // scatterers and powers.
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  void XMLInput(std::istream& is, const XMLVeskTag& tag) override;

  // ---- optimisation
  // Random-move steps of the coordinates: 0.1 A along each axis.
  void EnterOptimization(bool allowApproximations = false, bool enableRestraints = false) override;
  // About one move in fifty swaps the positions of two scatterers; the
  // others move the parameters of the crystal and its sub-objects.
  void GlobalOptRandomMove(float mutationAmplitude, const RefParType* type) override;
  // The anti-bump cost.
  float GetLogLikelihood() const override;
  // The lattice parameters share one group.
  void GetGeneGroup(const RefinableObj& obj, VeskVector<unsigned int>& groupIndex,
                    unsigned int& firstGroup) const override;

 private:
  // The constructor with angles; registers unless internalUseOnly.
  Crystal(bool internalUseOnly, float a, float b, float c, float alpha, float beta, float gamma,
          const std::string& spaceGroup);
  // Shared by the constructors after the cell is set: registers the crystal.
  void InitCrystal();
  // True when the component list must be rebuilt.
  bool ScattCompListIsStale() const;
  // The margin the anti-bump cost needs around the asymmetric unit (A).
  float BumpMargin() const;
  // The table with that margin. With a finite exactRadius the rows hold
  // only the copies within it (found through a grid of cells over the
  // cell), each at its true shortest image; with an infinite one every kept
  // copy, at its true shortest distance.
  void BuildDistTable(float asymUnitMargin, float exactRadius) const;
  // The two ways of filling the rows from the kept copies and references.
  void FillAllRows(const MinimumImage& image) const;
  void FillRowsWithinRadius(const MinimumImage& image, float radius) const;

  // False for an internal crystal, which is in no global registry.
  bool mIsRegistered = false;
  ObjRegistry<Scatterer> mScattererRegistry;
  BumpMergeList mBumpMergePar;
  RefinableObjClock mClockBumpMergePar;
  mutable RefinableObjClock mClockBumpMergeCost;
  mutable float mBumpMergeCost;
  mutable std::vector<NeighbourHood> mDistTable;
  mutable RefinableObjClock mClockDistTable;
  // The margin the table was built with: distances below it are exact and
  // complete.
  mutable float mDistTableMargin;
  mutable float mDistTableExactRadius;
  mutable ScatteringComponentList mScattCompList;
  RefObjOpt mUseDynPopCorr;
  ObjRegistry<ScatteringPower> mScatteringPowerRegistry;
  RefinableObjClock mClockScattererList;
  mutable RefinableObjClock mClockScattCompList;
  mutable RefinableObjClock mClockDynPopCorr;
  RefObjOpt mDisplayEnantiomer;
  // Scratch of the table computation, kept to reuse its capacity: the kept
  // copies, each component's reference among them, one component's copies.
  mutable std::vector<DistTableInternalPosition> mvDistTablePosition;
  mutable std::vector<std::size_t> mvDistTableReference;
  mutable std::vector<float> mvDistTableSymmetrics;
  // Scratch of the grid: the first entry of each cell in the list of copies
  // sorted by cell, that list, each copy's cell, and one row's candidates
  // (or the copies near one reference, for few copies).
  mutable std::vector<std::size_t> mvDistGridStart, mvDistGridItems, mvDistGridCell,
      mvDistGridCandidates;
  // Scratch of the rows of few copies: the copies' coordinates by axis and
  // one row's squared distances.
  mutable std::vector<int> mvDistKeptX, mvDistKeptY, mvDistKeptZ;
  mutable std::vector<float> mvDistRowDist2;
  // Scratch of the anti-bump cost: power slot of each correction index, the
  // entry of each pair of slots, the slot of each component.
  mutable std::vector<int> mvBumpSlotOfIndex, mvBumpEntry, mvBumpCompSlot;
};

// "List of all Crystals", in creation order.
ObjRegistry<Crystal>& GlobalCrystalRegistry();

}  // namespace Varnex

// The registry under the name the rest of the code base uses.
#define gCrystalRegistry (::Varnex::GlobalCrystalRegistry())

#endif
