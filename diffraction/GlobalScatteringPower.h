#ifndef VARNEX_DIFFRACTION_GLOBALSCATTERINGPOWER_H
#define VARNEX_DIFFRACTION_GLOBALSCATTERINGPOWER_H
// The orientation-averaged scattering power of a Z-matrix group: what a
// ZScatterer in global mode offers the crystal as the power of its single
// component. For each reflection it is the modulus of the whole group's
// structure factor averaged over orientations of the group, so the group
// scatters like a spherically averaged object whose orientation need not be
// known.
//
// The power keeps a private copy of the group (in normal mode, one component
// per atom, named after the scatterer + "_GlobalCopy"); the power itself is
// named after the scatterer + "_Global". Its temperature factor is 1 and its
// resonant terms 0: the atoms' own are already inside the averaged |F|. It
// has no refinable parameters.
//
// The average (GetScatteringFactor) is a quadrature over 729 orientations
// M = Mchi Mphi Mpsi, the three angles each at i pi/8 for i = -4..4, weighted
// by cos(Phi). Each orientation is one structure-factor set of the whole
// group for every reflection of the data set, computed in a temporary P1
// crystal with the data set's lattice and on a private copy of the data set;
// neither enters any registry, and both are gone when the call returns. The
// calling thread's trace is silenced meanwhile (other threads trace as
// before). Nothing of it is cached here: the data set asks again whenever
// its wavelength, reflection list or lattice changes, and each time pays the
// 729 sets. One thread at a time, as for the crystal: the average turns
// the private copy (which keeps the last orientation, all angles pi/2).
//
// Known limits:
//  - the average is computed from the group as it was when the global mode
//    was switched on; Phi, Chi, Psi and the row parameters stay refinable in
//    global mode (ZScatterer::InitRefParList) but do not change the power;
//  - the global-mode flag is not saved with the scatterer in the XML file, so
//    a reloaded scatterer is back in normal mode.
//
// The private copy carries the group's atom occupancies but not its overall
// occupancy: the crystal applies that once, through the component.
#include "model/ScatteringPower.h"

namespace Varnex {

class ZScatterer;

class GlobalScatteringPower : virtual public ScatteringPower {
 public:
  // Registered as every power is; then Init(scatterer).
  explicit GlobalScatteringPower(const ZScatterer& scatterer);
  ~GlobalScatteringPower() override;

  // Name, a fresh private copy (the previous one deleted) and the occupancy-
  // correction index: the sum of those of the copy's components' powers.
  void Init(const ZScatterer& scatterer);
  using ScatteringPower::Init;

  // One value per reflection of the data set (view.data; 0 past its used
  // reflections). Throws VarnexException when the data set has no crystal.
  VeskVector<float> GetScatteringFactor(const ReflectionView& view,
                                        int spgSymPosIndex = -1) const override;
  // The sum over the copy's components of their powers' forward factors
  // (occupancies not applied).
  float GetForwardScatteringFactor(int radiationType) const override;
  // 1 for every reflection.
  VeskVector<float> GetTemperatureFactor(const ReflectionView& view,
                                         int spgSymPosIndex = -1) const override;
  // 1x1 matrices holding 0.
  VeskMatrix<float> GetResonantScattFactReal(const ReflectionView& view,
                                             int spgSymPosIndex = -1) const override;
  VeskMatrix<float> GetResonantScattFactImag(const ReflectionView& view,
                                             int spgSymPosIndex = -1) const override;
  float GetRadius() const override;  // 3 A
  void InitRefParList() override;    // nothing
  // True for the powers of the private copy's atoms: a crystal then keeps
  // them while the group is in global mode.
  bool ComputesFrom(const ScatteringPower& pow) const override;

  // The private copy (owned by the power).
  const ZScatterer& GetPrivateCopy() const { return *mpZScatterer; }

 private:
  ZScatterer* mpZScatterer;
};

// Installs the factory through which ZScatterer::SetUseGlobalScatteringPower
// makes this power. Called by the program's start-up and by the tests that
// use the global mode (an object that installed itself from this module's
// static initialiser would be dropped from the static library).
void InstallGlobalScatteringPower();

}  // namespace Varnex

#endif
