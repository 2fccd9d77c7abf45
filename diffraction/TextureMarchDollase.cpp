/*
 * Computes a correction factor per reflection for preferred orientation, by the March-Dollase
 * formula: a weighted sum over texture phases plus an untextured remainder. A phase holds plain
 * floats, while the texture owns the phases and has five refinable parameters for each, bound to
 * those floats in a fixed order (fraction, coefficient, H, K, L) that is used wherever PhasePar
 * takes an index. The parameters share one clock, which CalcCorr compares with its own to decide
 * whether to recompute. In an optimisation, EnterOptimization must run first, as it stores the
 * direction lengths the random moves need; TagNewBestConfig then sets the references that both the
 * moves and the biasing cost pull toward.
 */
#include "diffraction/TextureMarchDollase.h"

#include <cmath>
#include <iostream>

#include "core/Hooks.h"
#include "core/Random.h"
#include "core/Trace.h"
#include "core/XMLVeskTag.h"
#include "diffraction/DiffractionParTypes.h"
#include "diffraction/ScatteringData.h"
#include "model/Crystal.h"

namespace Varnex {

namespace {

using TexturePhasePanelHooks = PanelHooks<TexturePhaseMarchDollase, WXTexturePhaseMarchDollase>;

// Names of a phase's parameters in the file, in parameter-list order.
const char* const kPhaseParName[5] = {"Fraction", "MarchCoeff", "H", "K", "L"};

// A new value in [x - d, x + d], drawn from a Cauchy distribution of half
// width gamma centred on the reference x0 and cut to that interval, so that
// moves toward the last best configuration are favoured.
float BiasedMove(float x, float x0, float d, float gamma) {
  // A zero step or width leaves the value as it is and avoids a division by zero; written as
  // negations, the tests also catch NaN.
  if (!(d > 0.f) || !(gamma > 0.f)) return x;
  const double pi = 3.141592653589793;
  // Inverse-transform sampling: lo and hi are the Cauchy cumulative probabilities at the ends of
  // the interval, u is drawn between them and the tangent maps it back. With x = 0.6, x0 = 0.5, d
  // = 0.05 and gamma = 0.4, lo is 0.540 and hi 0.614; the middle draw, u = 0.577, gives 0.5986,
  // slightly nearer the reference than x.
  const double lo = std::atan((x - d - x0) / gamma) / pi + 0.5;
  const double hi = std::atan((x + d - x0) / gamma) / pi + 0.5;
  const double u = lo + (static_cast<double>(VeskRand()) / VeskRandMax) * (hi - lo);
  const float v = static_cast<float>(x0 + gamma * std::tan((u - 0.5) * pi));
  // Rounding at the ends of the interval must not step out of it.
  return std::fmin(std::fmax(v, x - d), x + d);
}

float Norm3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

}  // namespace

// ---------------------------------------------------------------------------
TexturePhaseMarchDollase::TexturePhaseMarchDollase(float fraction, float marchCoeff, float h,
                                                   float k, float l, TextureMarchDollase& texture)
    : mFraction(fraction),
      mMarchCoeff(marchCoeff),
      mDirH(h),
      mDirK(k),
      mDirL(l),
      mDirNorm(0.f),
      mpTexture(&texture),
      mRefFraction(fraction),
      mRefMarchCoeff(marchCoeff),
      mRefDirH(h),
      mRefDirK(k),
      mRefDirL(l),
      mpPanel(nullptr) {}

TexturePhaseMarchDollase::~TexturePhaseMarchDollase() { WXDelete(); }

const std::string& TexturePhaseMarchDollase::GetName() const {
  static const std::string name("March-Dollase Texture Phase");
  return name;
}

void TexturePhaseMarchDollase::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(5, "TexturePhaseMarchDollase::XMLOutput()");
  XMLVeskTag tag("TexturePhaseMarchDollase");
  XMLWriteIndent(os, indent);
  os << tag << std::endl;
  // Same order as kPhaseParName, since j picks both the value and its name.
  const float* values[5] = {&mFraction, &mMarchCoeff, &mDirH, &mDirK, &mDirL};
  for (int j = 0; j < 5; ++j) {
    // The parameter is found by the address of the float it is bound to, so the phase must have
    // been set up by AddPhase before it can be written or read.
    mpTexture->GetPar(values[j])->XMLOutput(os, kPhaseParName[j], indent + 1);
    os << std::endl;
  }
  tag.SetIsEndTag(true);
  XMLWriteIndent(os, indent);
  os << tag << std::endl;
  DebugExit(5, "TexturePhaseMarchDollase::XMLOutput()");
}

// Matches each Par tag by its Name attribute and lets the parameter bound to that float read the
// rest. A parameter absent from the file keeps its current value, and the checks wait until all
// tags are read because the direction is valid or not only as a whole.
void TexturePhaseMarchDollase::XMLInput(std::istream& is, const XMLVeskTag& start) {
  DebugEnter(5, "TexturePhaseMarchDollase::XMLInput()");
  float* values[5] = {&mFraction, &mMarchCoeff, &mDirH, &mDirK, &mDirL};
  XMLVeskTag tag;
  while (XMLReadNextTag(is, tag, start)) {
    if (tag.GetName() != "Par" || tag.IsEndTag()) continue;
    for (int i = 0; i < tag.GetNbAttribute(); ++i) {
      if (tag.GetAttributeName(i) != "Name") continue;
      const std::string& name = tag.GetAttributeValue(i);
      int j = 0;
      while (j < 5 && name != kPhaseParName[j]) ++j;
      if (j == 5) continue;  // the first Name of the five counts
      mpTexture->GetPar(values[j])->XMLInput(is, tag);
      break;
    }
  }
  // The factors divide by the direction's length and by r, the moves take
  // the logarithm of r: neither may reach 0.
  if (mDirH == 0.f && mDirK == 0.f && mDirL == 0.f)
    throw XMLInputError("XML: TexturePhaseMarchDollase: the preferred direction is (0, 0, 0)");
  // The limits are checked as well as the value, since a positive value alone would not stop a
  // later change from reaching 0. The negated comparisons also reject NaN.
  const RefinablePar& march = *mpTexture->GetPar(&mMarchCoeff);
  if (!march.IsLimited() || !(march.GetMin() > 0.f) || !(mMarchCoeff > 0.f))
    throw XMLInputError(
        "XML: TexturePhaseMarchDollase: the March coefficient must stay limited above 0 (read " +
        XMLValueString(mMarchCoeff) + ", Min " + XMLValueString(march.GetHumanMin()) + ")");
  DebugExit(5, "TexturePhaseMarchDollase::XMLInput()");
}

WXTexturePhaseMarchDollase* TexturePhaseMarchDollase::WXCreate(wxWindow* parent) {
  mpPanel = TexturePhasePanelHooks::Create(parent, *this);
  return mpPanel;
}

// Clearing the pointer makes a second call harmless, such as the one from the destructor.
void TexturePhaseMarchDollase::WXDelete() {
  if (mpPanel != nullptr) TexturePhasePanelHooks::Destroy(mpPanel);
  mpPanel = nullptr;
}

// Forgets the panel without destroying it, so that a later WXDelete does not destroy it again.
void TexturePhaseMarchDollase::WXNotifyDelete() { mpPanel = nullptr; }

// ---------------------------------------------------------------------------
TextureMarchDollase::TextureMarchDollase(const ScatteringData& data)
    : ScatteringCorr(data), RefinableObj() {}

TextureMarchDollase::~TextureMarchDollase() {
  // The registry lists the phases without owning them; the texture does.
  std::vector<TexturePhaseMarchDollase*> phases;
  // The pointers are copied out first, because the registry can no longer supply them once it is
  // emptied.
  for (int i = 0; i < mPhases.GetNb(); ++i) phases.push_back(&mPhases.GetObj(i));
  mPhases.DeRegisterAll();
  for (TexturePhaseMarchDollase* p : phases) delete p;
}

const std::string& TextureMarchDollase::GetName() const {
  static const std::string name("TextureMarchDollase");
  return name;
}

const std::string& TextureMarchDollase::GetClassName() const { return GetName(); }

void TextureMarchDollase::AddPhase(float fraction, float marchCoeff, float h, float k,
                                   float l) {
  DebugEnter(5, "TextureMarchDollase::AddPhase()");
  TexturePhaseMarchDollase* phase =
      new TexturePhaseMarchDollase(fraction, marchCoeff, h, k, l, *this);
  Print();
  // Taken before the phase is registered, so the suffix equals the phase's index: the first phase
  // gets Fraction_0, MarchCoeff_0 and so on.
  const std::string n = std::to_string(mPhases.GetNb());
  struct ParDef {
    const char* name;
    float* value;
    float min, max;
    bool limited;
    float step;
  };
  // The order of the rows fixes the indices 0 to 4 that PhasePar is called with; reordering them
  // would make the moves act on the wrong parameters.
  const ParDef defs[5] = {{"Fraction_", &phase->mFraction, 0.f, 1.f, true, 0.05f},
                          {"MarchCoeff_", &phase->mMarchCoeff, 0.1f, 10.f, true, 0.1f},
                          {"H_", &phase->mDirH, -10.f, 10.f, false, 0.01f},
                          {"K_", &phase->mDirK, -10.f, 10.f, false, 0.01f},
                          {"L_", &phase->mDirL, -10.f, 10.f, false, 0.01f}};
  for (const ParDef& s : defs) {
    RefinablePar par(s.name + n, s.value, s.min, s.max, gRefParTypeIntensities,
                     REFPAR_DERIV_STEP_ABSOLUTE, s.limited, true, true, false, 1.f);
    par.SetDerivativeStep(1e-7f);
    par.SetGlobalOptStep(s.step);
    // Ties a change of any of these parameters to the clock that CalcCorr checks.
    par.AssignClock(mClockTexturePar);
    AddPar(par);
  }
  Print();
  mPhases.Register(*phase);
  // A coefficient outside its limits would make the factors meaningless.
  PhasePar(mPhases.GetNb() - 1, 1).SetValue(phase->mMarchCoeff);
  // A new phase with a fraction changes the factors even when no
  // parameter moved afterwards.
  mClockTexturePar.Click();
  DebugExit(5, "TextureMarchDollase::AddPhase()");
}

// Removes the phases from index first to the end, last one first, so that the indices still to be
// visited stay valid: with four phases and first = 2, phase 3 goes, then phase 2. The parameters
// go before their phase because they are bound to its floats.
void TextureMarchDollase::RemovePhasesFrom(int first) {
  for (int n = mPhases.GetNb() - 1; n >= first; --n) {
    TexturePhaseMarchDollase* phase = &mPhases.GetObj(n);
    for (int j = 4; j >= 0; --j) {
      RefinablePar* par = &PhasePar(n, j);
      RemovePar(par);
      delete par;
    }
    mPhases.Deregister(*phase);
    delete phase;
  }
  mRefParListClock.Click();
  mClockTexturePar.Click();
}

void TextureMarchDollase::CalcCorr() const {
  DebugEnter(3, "TextureMarchDollase::CalcCorr()");
  const ScatteringData& data = *mpData;
  const long nbUsed = data.GetNbReflBelowMaxSinThetaOvLambda();
  const long nbRefl = data.GetNbRefl();
  // Besides the parameters and the used count, a new reflection list or new
  // positions (lattice, wavelength) make the factors stale.
  if (mClockTexturePar < mClockCorr && data.GetClockNbReflBelowMaxSinThetaOvLambda() < mClockCorr &&
      data.GetClockHKL() < mClockCorr && data.GetClockTheta() < mClockCorr &&
      mCorr.size() == nbRefl) {
    DebugExit(3, "TextureMarchDollase::CalcCorr(): unchanged");
    return;
  }
  // Fractions that add up to less than 1 leave the rest untextured: 0.3 and 0.5 give 0.2. From 1
  // upward nothing is left and the weights are scaled down instead: 0.8 and 0.7 are divided by
  // 1.5, giving 0.533 and 0.467.
  float sum = 0.f;
  for (int p = 0; p < mPhases.GetNb(); ++p) sum += mPhases.GetObj(p).mFraction;
  float untextured = 1.f - sum, norm = 1.f;
  if (sum >= 1.f) {
    untextured = 0.f;
    norm = sum;
  }
  mCorr.resize(nbRefl);
  // Reflections past the used count keep this value, as the phase sums below stop at nbUsed.
  mCorr = untextured;
  if (mPhases.GetNb() > 0 && nbUsed > 0) {
    const float* x = data.GetReflX().data();
    const float* y = data.GetReflY().data();
    const float* z = data.GetReflZ().data();
    mvInvNorm.resize(static_cast<size_t>(nbUsed));
    // The inverse lengths do not depend on the phase, so they are computed once. A zero-length
    // vector gets 0, which makes its cosine 0 rather than NaN.
    for (long i = 0; i < nbUsed; ++i) {
      const float len = Norm3(x[i], y[i], z[i]);
      mvInvNorm[i] = len > 0.f ? 1.f / len : 0.f;
    }
    const Crystal& crystal = *data.GetCrystal();
    float* corr = mCorr.data();
    for (int p = 0; p < mPhases.GetNb(); ++p) {
      const TexturePhaseMarchDollase& phase = mPhases.GetObj(p);
      const VeskMatrix<float> equiv =
          crystal.GetSpaceGroup().GetAllEquivRefl(phase.mDirH, phase.mDirK, phase.mDirL, true, false);
      const long nbEquiv = equiv.rows();
      const float r = phase.mMarchCoeff;
      // With c the cosine of the angle between reflection and preferred direction, the factor is
      // (r^2 c^2 + (1 - c^2) / r)^(-3/2), rearranged as a + b c^2. For r = 2, a = 0.5 and b = 3.5:
      // 0.125 along the direction and 2.83 across it. For r = 1, b is 0 and the factor is 1 at
      // every angle.
      const float a = 1.f / r, b = r * r - 1.f / r;
      // Dividing by the number of equivalents averages the factor over them, so a phase's weight
      // does not grow with the symmetry.
      const float w = phase.mFraction / norm / static_cast<float>(nbEquiv);
      for (long e = 0; e < nbEquiv; ++e) {
        float vx = equiv(e, 0), vy = equiv(e, 1), vz = equiv(e, 2);
        crystal.MillerToOrthonormalCoords(vx, vy, vz);
        const float len = Norm3(vx, vy, vz);
        // A (0, 0, 0) direction has no angle to any reflection; skipping it avoids a division by
        // zero.
        if (!(len > 0.f)) continue;
        vx /= len;
        vy /= len;
        vz /= len;
        for (long i = 0; i < nbUsed; ++i) {
          const float c = (vx * x[i] + vy * y[i] + vz * z[i]) * mvInvNorm[i];
          corr[i] += w * std::pow(a + b * c * c, -1.5f);
        }
      }
    }
  }
  mClockCorr.Click();
  DebugExit(3, "TextureMarchDollase::CalcCorr()");
}

void TextureMarchDollase::GlobalOptRandomMove(float amplitude, const RefParType* type) {
  // One move per trial: further calls return at once until the flag is cleared. It is set at the
  // end even when the type did not match and nothing moved.
  if (mRandomMoveIsDone) return;
  DebugEnter(3, "TextureMarchDollase::GlobalOptRandomMove()");
  const Crystal* crystal = mpData->GetCrystal();
  if (GetRefParTypeIntensities()->IsDescendantFromOrSameAs(type)) {
    for (int n = 0; n < mPhases.GetNb(); ++n) {
      TexturePhaseMarchDollase& phase = mPhases.GetObj(n);
      RefinablePar& fraction = PhasePar(n, 0);
      if (!fraction.IsFixed()) {
        // The Cauchy width is eight times the step, so the pull toward the reference is weak: at
        // amplitude 1 the step of 0.05 gives a half width of 0.4.
        const float d = amplitude * fraction.GetGlobalOptStep();
        fraction.MutateTo(BiasedMove(phase.mFraction, phase.mRefFraction, d, 8.f * d));
      }
      RefinablePar& parH = PhasePar(n, 2);
      RefinablePar& parK = PhasePar(n, 3);
      RefinablePar& parL = PhasePar(n, 4);
      if (crystal != nullptr && (!parH.IsFixed() || !parK.IsFixed() || !parL.IsFixed())) {
        // The move is made in Cartesian axes, where a step has the same size whatever the cell's
        // shape, then converted back to Miller indices.
        float v[3] = {phase.mDirH, phase.mDirK, phase.mDirL};
        float v0[3] = {phase.mRefDirH, phase.mRefDirK, phase.mRefDirL};
        crystal->MillerToOrthonormalCoords(v[0], v[1], v[2]);
        crystal->MillerToOrthonormalCoords(v0[0], v0[1], v0[2]);
        // The step is relative to the length stored by EnterOptimization: 0.01 at amplitude 1
        // moves each component by up to 1% of it. While that length is 0 the step is 0 too, and H,
        // K and L are left alone.
        const float d = phase.mDirNorm * amplitude * parH.GetGlobalOptStep();
        for (int c = 0; c < 3; ++c) v[c] = BiasedMove(v[c], v0[c], d, 4.f * d);
        const float len = Norm3(v[0], v[1], v[2]);
        if (len > 0.f && phase.mDirNorm > 0.f) {
          // Only the direction affects the factors, so the vector is brought back to its stored
          // length; otherwise its length would drift from trial to trial.
          for (float& c : v) c *= phase.mDirNorm / len;
          crystal->OrthonormalToMillerCoords(v[0], v[1], v[2]);
          parH.MutateTo(v[0]);
          parK.MutateTo(v[1]);
          parL.MutateTo(v[2]);
        }
      }
      RefinablePar& march = PhasePar(n, 1);
      if (!march.IsFixed()) {
        const float d = amplitude * march.GetGlobalOptStep();
        // Moving the logarithm makes steps up and down equal as ratios and keeps the coefficient
        // positive: d = 0.1 allows factors from 0.905 to 1.105.
        const float x = std::log(phase.mMarchCoeff), x0 = std::log(phase.mRefMarchCoeff);
        march.MutateTo(std::exp(BiasedMove(x, x0, d, 4.f * d)));
      }
    }
  }
  mRandomMoveIsDone = true;
  DebugExit(3, "TextureMarchDollase::GlobalOptRandomMove()");
}

// Sums quadratic penalties for the distance of each phase from its reference values; it is 0 right
// after TagNewBestConfig.
float TextureMarchDollase::GetBiasingCost() const {
  const Crystal* crystal = mpData->GetCrystal();
  float cost = 0.f;
  for (int n = 0; n < mPhases.GetNb(); ++n) {
    const TexturePhaseMarchDollase& p = mPhases.GetObj(n);
    // A fraction 0.04 away from its reference costs 1, and so does a coefficient off by a factor
    // of 10^0.04, about 1.1, in either direction.
    const float df = 25.f * (p.mRefFraction - p.mFraction);
    const float dr = 25.f * std::log10(p.mRefMarchCoeff / p.mMarchCoeff);
    cost += df * df + dr * dr;
    if (crystal != nullptr && p.mDirNorm > 0.f) {
      // The conversion to Cartesian axes is linear, so the difference can be converted directly
      // instead of both vectors. This term needs the length from EnterOptimization and is left out
      // while that is 0.
      float dh = p.mDirH - p.mRefDirH, dk = p.mDirK - p.mRefDirK, dl = p.mDirL - p.mRefDirL;
      crystal->MillerToOrthonormalCoords(dh, dk, dl);
      cost += 25.f * (dh * dh + dk * dk + dl * dl) / p.mDirNorm;
    }
  }
  return cost;
}

void TextureMarchDollase::XMLOutput(std::ostream& os, int indent) const {
  DebugEnter(5, "TextureMarchDollase::XMLOutput()");
  XMLVeskTag tag("TextureMarchDollase");
  XMLWriteIndent(os, indent);
  os << tag << std::endl;
  for (int i = 0; i < mPhases.GetNb(); ++i) mPhases.GetObj(i).XMLOutput(os, indent + 1);
  tag.SetIsEndTag(true);
  XMLWriteIndent(os, indent);
  os << tag << std::endl;
  DebugExit(5, "TextureMarchDollase::XMLOutput()");
}

void TextureMarchDollase::XMLInput(std::istream& is, const XMLVeskTag& start) {
  DebugEnter(5, "TextureMarchDollase::XMLInput()");
  // Marks where the phases of this call begin, so that a failed read removes those and keeps the
  // ones already present.
  const int first = mPhases.GetNb();
  try {
    XMLVeskTag tag;
    while (XMLReadNextTag(is, tag, start)) {
      if (tag.GetName() != "TexturePhaseMarchDollase" || tag.IsEndTag()) continue;
      // The phase has to exist with its parameters before it can read itself. These starting
      // values have no effect on the factors (fraction 0, coefficient 1) and stand for whatever
      // the file leaves out.
      AddPhase(0.f, 1.f, 1.f, 0.f, 0.f);
      mPhases.GetObj(mPhases.GetNb() - 1).XMLInput(is, tag);
    }
  } catch (...) {
    RemovePhasesFrom(first);
    DebugExit(5, "TextureMarchDollase::XMLInput()");
    throw;
  }
  DebugExit(5, "TextureMarchDollase::XMLInput()");
}

void TextureMarchDollase::EnterOptimization(bool allowApproximations, bool enableRestraints) {
  const Crystal* crystal = mpData->GetCrystal();
  for (int n = 0; n < mPhases.GetNb(); ++n) {
    RefinablePar& parH = PhasePar(n, 2);
    RefinablePar& parK = PhasePar(n, 3);
    RefinablePar& parL = PhasePar(n, 4);
    // The direction moves as one vector.
    if (!parH.IsFixed() || !parK.IsFixed() || !parL.IsFixed()) {
      // One free index is enough to free all three, because a move rewrites H, K and L together.
      parH.SetIsFixed(false);
      parK.SetIsFixed(false);
      parL.SetIsFixed(false);
    }
    TexturePhaseMarchDollase& phase = mPhases.GetObj(n);
    float h = phase.mDirH, k = phase.mDirK, l = phase.mDirL;
    if (crystal != nullptr) crystal->MillerToOrthonormalCoords(h, k, l);
    // This length stays the reference for the direction moves and their cost until the next call;
    // without a crystal it is 0, which turns both off.
    phase.mDirNorm = crystal != nullptr ? Norm3(h, k, l) : 0.f;
  }
  RefinableObj::EnterOptimization(allowApproximations, enableRestraints);
}

// Makes the current values the centre of later biased moves and the zero of GetBiasingCost. Until
// the first call, the references are the values given to the phase's constructor.
void TextureMarchDollase::TagNewBestConfig() {
  for (int n = 0; n < mPhases.GetNb(); ++n) {
    TexturePhaseMarchDollase& p = mPhases.GetObj(n);
    p.mRefFraction = p.mFraction;
    p.mRefMarchCoeff = p.mMarchCoeff;
    p.mRefDirH = p.mDirH;
    p.mRefDirK = p.mDirK;
    p.mRefDirL = p.mDirL;
  }
}

WXRefinableObj* TextureMarchDollase::WXCreate(wxWindow*) { return mpWXRefinableObj; }

}  // namespace Varnex
