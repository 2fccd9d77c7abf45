/*
 * Builds the tree of parameter kinds as one function per kind, each holding its kind in a
 * function-local static, so the first call constructs it and later calls return the same pointer.
 * The parent argument is itself a call to such a function, so asking for a leaf first builds its
 * ancestors. The constant at the end calls the functions in turn, so kinds nobody has asked for
 * yet are made too.
 */
#include "diffraction/DiffractionParTypes.h"

namespace Varnex {

// Kinds live until the process ends: never deleted.
#define VARNEX_DIFFRACTION_KIND(function, parent, name)             \
  RefParType* function() {                                        \
    static RefParType* const type = new RefParType(parent, name); \
    return type;                                                  \
  }

// The first call of GetRefParTypeAbsorption() runs up through Intensities, Correction and
// Scattering Data to the root, then constructs them on the way back, Absorption last. Parents must
// therefore never form a cycle: re-entering a static that is still being initialised is undefined
// behaviour. Row order is free, since the header declares the functions. A new kind also needs its
// call in the list below, or it appears only when first used.
VARNEX_DIFFRACTION_KIND(GetRefParTypeScatteringData, GetRefParTypeVarnex(), "Scattering Data")
VARNEX_DIFFRACTION_KIND(GetRefParTypeScaleFactor, GetRefParTypeVarnex(), "Scale Factor")
VARNEX_DIFFRACTION_KIND(GetRefParTypeProfile, GetRefParTypeScatteringData(), "Profile")
VARNEX_DIFFRACTION_KIND(GetRefParTypeProfileType, GetRefParTypeProfile(), "Type")
VARNEX_DIFFRACTION_KIND(GetRefParTypeProfileWidth, GetRefParTypeProfile(), "Width")
VARNEX_DIFFRACTION_KIND(GetRefParTypeProfileAsymmetry, GetRefParTypeProfile(), "Asymmetry")
VARNEX_DIFFRACTION_KIND(GetRefParTypeCorrection, GetRefParTypeScatteringData(), "Correction")
VARNEX_DIFFRACTION_KIND(GetRefParTypeIntensities, GetRefParTypeCorrection(), "Intensities")
VARNEX_DIFFRACTION_KIND(GetRefParTypeAbsorption, GetRefParTypeIntensities(), "Absorption")
VARNEX_DIFFRACTION_KIND(GetRefParTypePolarization, GetRefParTypeIntensities(), "Polarization")
VARNEX_DIFFRACTION_KIND(GetRefParTypeExtinction, GetRefParTypeIntensities(), "Extinction")
VARNEX_DIFFRACTION_KIND(GetRefParTypeReflectionsPositions, GetRefParTypeCorrection(), "Reflections Positions")
VARNEX_DIFFRACTION_KIND(GetRefParTypeBackground, GetRefParTypeScatteringData(), "Background")
VARNEX_DIFFRACTION_KIND(GetRefParTypeRadiation, GetRefParTypeVarnex(), "Radiation")
VARNEX_DIFFRACTION_KIND(GetRefParTypeWavelength, GetRefParTypeRadiation(), "Wavelength")

#undef VARNEX_DIFFRACTION_KIND

namespace {
// The whole subtree exists once static initialisation is over, in table order.
[[maybe_unused]] const bool sDiffractionKindsBuilt =
    (GetRefParTypeScatteringData(), GetRefParTypeScaleFactor(), GetRefParTypeProfile(),
     GetRefParTypeProfileType(), GetRefParTypeProfileWidth(), GetRefParTypeProfileAsymmetry(),
     GetRefParTypeCorrection(), GetRefParTypeIntensities(), GetRefParTypeAbsorption(),
     GetRefParTypePolarization(), GetRefParTypeExtinction(), GetRefParTypeReflectionsPositions(),
     GetRefParTypeBackground(), GetRefParTypeRadiation(), GetRefParTypeWavelength(), true);
}  // namespace

}  // namespace Varnex
