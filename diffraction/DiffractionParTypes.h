#ifndef VARNEX_DIFFRACTION_DIFFRACTIONPARTYPES_H
#define VARNEX_DIFFRACTION_DIFFRACTIONPARTYPES_H
// Parameter kinds of the diffraction data sets, their corrections and their
// radiation. Each is made on first use, its parent first, so any module may
// use them from a static initialiser.
#include "core/RefParType.h"

namespace Varnex {

RefParType* GetRefParTypeScatteringData();         // "Scattering Data" under the root
RefParType* GetRefParTypeScaleFactor();            // "Scale Factor" under the root
RefParType* GetRefParTypeProfile();                // "Profile" under "Scattering Data"
RefParType* GetRefParTypeProfileType();            // "Type" under "Profile"
RefParType* GetRefParTypeProfileWidth();           // "Width" under "Profile"
RefParType* GetRefParTypeProfileAsymmetry();       // "Asymmetry" under "Profile"
RefParType* GetRefParTypeCorrection();             // "Correction" under "Scattering Data"
RefParType* GetRefParTypeIntensities();            // "Intensities" under "Correction"
RefParType* GetRefParTypeAbsorption();             // "Absorption" under "Intensities"
RefParType* GetRefParTypePolarization();           // "Polarization" under "Intensities"
RefParType* GetRefParTypeExtinction();             // "Extinction" under "Intensities"
RefParType* GetRefParTypeReflectionsPositions();   // "Reflections Positions" under "Correction"
RefParType* GetRefParTypeBackground();             // "Background" under "Scattering Data"
RefParType* GetRefParTypeRadiation();              // "Radiation" under the root
RefParType* GetRefParTypeWavelength();             // "Wavelength" under "Radiation"

inline constexpr RefParTypeRef<&GetRefParTypeScatteringData> gRefParTypeScatteringData{};
inline constexpr RefParTypeRef<&GetRefParTypeScaleFactor> gRefParTypeScaleFactor{};
inline constexpr RefParTypeRef<&GetRefParTypeProfile> gRefParTypeProfile{};
inline constexpr RefParTypeRef<&GetRefParTypeProfileType> gRefParTypeProfileType{};
inline constexpr RefParTypeRef<&GetRefParTypeProfileWidth> gRefParTypeProfileWidth{};
inline constexpr RefParTypeRef<&GetRefParTypeProfileAsymmetry> gRefParTypeProfileAsymmetry{};
inline constexpr RefParTypeRef<&GetRefParTypeCorrection> gRefParTypeCorrection{};
inline constexpr RefParTypeRef<&GetRefParTypeIntensities> gRefParTypeIntensities{};
inline constexpr RefParTypeRef<&GetRefParTypeAbsorption> gRefParTypeAbsorption{};
inline constexpr RefParTypeRef<&GetRefParTypePolarization> gRefParTypePolarization{};
inline constexpr RefParTypeRef<&GetRefParTypeExtinction> gRefParTypeExtinction{};
inline constexpr RefParTypeRef<&GetRefParTypeReflectionsPositions> gRefParTypeReflectionsPositions{};
inline constexpr RefParTypeRef<&GetRefParTypeBackground> gRefParTypeBackground{};
inline constexpr RefParTypeRef<&GetRefParTypeRadiation> gRefParTypeRadiation{};
inline constexpr RefParTypeRef<&GetRefParTypeWavelength> gRefParTypeWavelength{};

}  // namespace Varnex

#endif
