#ifndef VARNEX_DIFFRACTION_TEXTUREMARCHDOLLASE_H
#define VARNEX_DIFFRACTION_TEXTUREMARCHDOLLASE_H
// Preferred orientation of a powder sample by the March-Dollase model.
//
// The sample is split into texture phases, each a fraction of the
// crystallites sharing one preferred direction (h, k, l, reciprocal-lattice
// indices, not necessarily integers) and one March coefficient r; the rest
// of the sample (1 - sum of the fractions, or nothing when the fractions add
// up to 1 or more, which are then normalised) is untextured. The factor of
// a reflection whose scattering vector makes the angle alpha with a phase's
// direction is (r^2 cos^2 alpha + sin^2 alpha / r)^(-3/2), averaged over the
// directions equivalent to (h, k, l) under the space group.
//
// TextureMarchDollase is both an intensity correction (one factor per
// reflection of the powder phase's reflection list) and a refinable object:
// each phase has five parameters (Fraction_n, MarchCoeff_n, H_n, K_n, L_n),
// fixed when created. The optimiser moves them only by a biased random move
// that favours the values of the last best configuration.
//
// The factors are recomputed when a texture parameter, the used-reflection
// count, the reflection list or the reflection positions (wavelength or
// lattice) changed.
#include <iosfwd>
#include <string>
#include <vector>

#include "core/ObjRegistry.h"
#include "core/RefinableObj.h"
#include "diffraction/ScatteringCorr.h"

namespace Varnex {

class ScatteringData;
class TextureMarchDollase;
class WXTexturePhaseMarchDollase;  // panel row of a phase (gui/), opaque here

class TexturePhaseMarchDollase {
 public:
  // Stores the values and the owner; the reference values start as the
  // values, the direction length at 0 until the optimisation entry.
  TexturePhaseMarchDollase(float fraction, float marchCoeff, float h, float k, float l,
                           TextureMarchDollase& texture);
  TexturePhaseMarchDollase(const TexturePhaseMarchDollase&) = delete;
  TexturePhaseMarchDollase& operator=(const TexturePhaseMarchDollase&) = delete;
  // Deletes the panel row, if any.
  ~TexturePhaseMarchDollase();

  const std::string& GetName() const;  // "March-Dollase Texture Phase"
  TextureMarchDollase& GetTexture() const { return *mpTexture; }

  // The "TexturePhaseMarchDollase" element: its five "Par" elements, named
  // "Fraction", "MarchCoeff", "H", "K" and "L".
  void XMLOutput(std::ostream& os, int indent = 0) const;
  // Reads the element up to its end tag; "Par" elements with another name
  // and other tags are skipped. A direction of (0, 0, 0), or March
  // coefficient limits that let it reach 0 or below, are malformed input
  // (XMLInputError).
  void XMLInput(std::istream& is, const XMLVeskTag& tag);

  // Panel row through PanelHooks<TexturePhaseMarchDollase, WXTexturePhaseMarchDollase>.
  WXTexturePhaseMarchDollase* WXCreate(wxWindow* parent);
  WXTexturePhaseMarchDollase* GetWXObj() const { return mpPanel; }
  void WXDelete();
  void WXNotifyDelete();

 private:
  friend class TextureMarchDollase;
  float mFraction;
  float mMarchCoeff;
  float mDirH, mDirK, mDirL;
  // Length of the direction in orthonormal reciprocal coordinates.
  float mDirNorm;
  TextureMarchDollase* mpTexture;
  // The values of the last best configuration.
  float mRefFraction, mRefMarchCoeff, mRefDirH, mRefDirK, mRefDirL;
  WXTexturePhaseMarchDollase* mpPanel;
};

class TextureMarchDollase : public ScatteringCorr, public RefinableObj {
 public:
  // The data set is not owned and must outlive the texture.
  explicit TextureMarchDollase(const ScatteringData& data);
  // Deletes its phases.
  ~TextureMarchDollase() override;

  // Both "TextureMarchDollase", whatever name the object was given.
  const std::string& GetName() const override;
  const std::string& GetClassName() const override;

  // A new phase with its five parameters, fixed; the March coefficient is
  // brought within its limits (0.1 to 10). Writes the object's listing
  // (Print) before and after adding the parameters.
  void AddPhase(float fraction, float marchCoeff, float h, float k, float l);
  int GetNbPhase() const { return mPhases.GetNb(); }
  // No bound check: 0 <= i < GetNbPhase().
  float GetFraction(int i) const { return mPhases.GetObj(i).mFraction; }
  float GetMarchCoeff(int i) const { return mPhases.GetObj(i).mMarchCoeff; }
  float GetPhaseH(int i) const { return mPhases.GetObj(i).mDirH; }
  float GetPhaseK(int i) const { return mPhases.GetObj(i).mDirK; }
  float GetPhaseL(int i) const { return mPhases.GetObj(i).mDirL; }
  ObjRegistry<TexturePhaseMarchDollase>& GetPhaseRegistry() { return mPhases; }

  // The biased move (see the source) when "Intensities" is type or lies
  // below it; sets the random-move-done flag in any case.
  void GlobalOptRandomMove(float mutationAmplitude, const RefParType* type) override;
  // How far the phases are from the last best configuration.
  virtual float GetBiasingCost() const;
  // The "TextureMarchDollase" element with one element per phase.
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  // Adds one phase per "TexturePhaseMarchDollase" element. On malformed
  // input the phases this call added are removed again and XMLInputError
  // propagates.
  void XMLInput(std::istream& is, const XMLVeskTag& tag) override;
  // Takes the phases from index `first` on away again, with their
  // parameters (the readers' undo).
  void RemovePhasesFrom(int first);
  // Frees the whole direction of a phase when any of H, K, L is free, and
  // takes the directions' lengths; then the base behaviour.
  void EnterOptimization(bool allowApproximations = false, bool enableRestraints = false) override;
  // The current values become the reference values.
  void TagNewBestConfig() override;
  // The panel stored by the powder phase's panel, if any; creates none.
  WXRefinableObj* WXCreate(wxWindow* parent) override;

 protected:
  void CalcCorr() const override;

 private:
  // Parameter j (0 Fraction, 1 MarchCoeff, 2 H, 3 K, 4 L) of phase n.
  RefinablePar& PhasePar(int n, int j) { return GetParByIndex(5L * n + j); }
  const RefinablePar& PhasePar(int n, int j) const { return GetParByIndex(5L * n + j); }

  ObjRegistry<TexturePhaseMarchDollase> mPhases;
  RefinableObjClock mClockTexturePar;
  // 1 / |X| of each used reflection, kept from call to call.
  mutable std::vector<float> mvInvNorm;
};

}  // namespace Varnex

#endif
