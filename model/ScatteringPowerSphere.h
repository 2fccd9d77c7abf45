#ifndef VARNEX_MODEL_SCATTERINGPOWERSPHERE_H
#define VARNEX_MODEL_SCATTERINGPOWERSPHERE_H
// A scatterer whose density is spread evenly over a thin spherical shell of
// refinable radius, such as a rapidly rotating near-spherical molecule (the
// default is a C60 cage): f(s) = sin(QR) / (QR), Q = 4 pi s = 4 pi sin(theta)/lambda, for every
// radiation. It writes and reads its own "ScatteringPowerSphere" element.
#include <iosfwd>
#include <string>

#include "model/ScatteringPower.h"

namespace Varnex {

class XMLVeskTag;

class ScatteringPowerSphere : public ScatteringPower {
 public:
  // Prints "Creating scattering power for fullerene", then Init("C60", 3.56).
  ScatteringPowerSphere();
  ~ScatteringPowerSphere() override;

  // "ScatteringPowerSphere"
  const std::string& GetClassName() const override;
  VeskVector<float> GetScatteringFactor(const ReflectionView& view,
                                        int spgSymPosIndex = -1) const override;
  float GetForwardScatteringFactor(int radiationType) const override;  // 1
  // exp(-B s^2) with the sphere's own B.
  VeskVector<float> GetTemperatureFactor(const ReflectionView& view,
                                         int spgSymPosIndex = -1) const override;
  VeskMatrix<float> GetResonantScattFactReal(const ReflectionView& view,
                                             int spgSymPosIndex = -1) const override;  // 0
  VeskMatrix<float> GetResonantScattFactImag(const ReflectionView& view,
                                             int spgSymPosIndex = -1) const override;  // 0
  float GetRadius() const override;
  void InitRefParList() override;
  void Print() const override;  // writes nothing
  void XMLOutput(std::ostream& os, int indent = 0) const override;
  void XMLInput(std::istream& is, const XMLVeskTag& openingTag) override;

  // Name, radius and the dark grey colour; the parameters when there are
  // none yet. B is kept and no clock is clicked.
  void Init(const std::string& name, float radius);
  using ScatteringPower::Init;

 private:
  // The sphere's own B: its temperature factor, "Biso" parameter and XML
  // use this one; the base's B (GetBiso, SetBiso) stays apart at 1.
  float mBiso;
  float mRadius;
};

}  // namespace Varnex

#endif
