#ifndef VARNEX_MODEL_ELEMENTTABLES_H
#define VARNEX_MODEL_ELEMENTTABLES_H
// Constant tables about chemical elements and ions, looked up by a free-form
// atom label (Fe, fe2+, O2-, Cval). Every table is searched from its first row
// and ends with a terminator row (null label, or Z = 0). Lookups return a
// pointer to a constant row, or null; nothing here holds state or allocates.
//
// The numbers are published tables written by tools/gen_elements.py into
// ElementTablesData.cpp and AnomalousTablesData.cpp.
#include <cstddef>

namespace Varnex {

struct ElementEntry {
  int Z;
  const char* symbol;
  const char* name;  // lower-case English
  float mass;
};

// Waasmaier-Kirfel (1995): f0(s) = c + sum a[i] exp(-b[i] s^2), s = sin(theta)/lambda.
struct FormFactorWK95Entry {
  const char* label;
  float a[5];
  float b[5];
  float c;
};

struct AtomRadiusEntry {
  const char* label;
  float radius;  // Angstrom; a few cation radii are negative
};

struct XrayTubeLineEntry {
  const char* label;
  float wavelength;  // Angstrom
};

struct NeutronScatteringEntry {
  const char* label;
  float bReal;       // coherent scattering length, real part (fm)
  float bImag;       // imaginary part (fm)
  float absorption;  // absorption cross-section (barn)
};

struct AnomalousRow {
  float energy;  // eV; 0 ends a list
  float f1;      // -9999 where there is no value
  float f2;
};

struct AnomalousTable {
  const char* label;
  const AnomalousRow* rows;
};

// Marker of a missing resonant term.
constexpr float kAnomalousAbsent = -9999.0f;

extern const ElementEntry gElementTable[];
extern const FormFactorWK95Entry gFormFactorWK95Table[];
extern const AtomRadiusEntry gAtomRadiusTable[];
extern const XrayTubeLineEntry gXrayTubeLineTable[];
extern const NeutronScatteringEntry gNeutronScatteringTable[];
extern const AnomalousTable gAnomalousTables[];

// Writes at most size-1 characters of the canonical label (upper case, a
// charge as one digit and a sign) into out, always terminated when size > 0.
// In strict mode a label with anything after its canonical part gives "".
void CanonicalAtomLabel(const char* source, bool strict, char* out, std::size_t size);

// Exact match of the canonical label, else (non-strict) the first row with
// the longest shared prefix; null when nothing matches.
const ElementEntry* LookupElement(const char* label, bool strict = false);
// Null also for an exact row without data (Es ... Lr).
const FormFactorWK95Entry* LookupFormFactorWK95(const char* label, bool strict = false);
const AtomRadiusEntry* LookupAtomRadius(const char* label, bool strict = false);
const NeutronScatteringEntry* LookupNeutronScattering(const char* label, bool strict = false);
// The element's list of rows (D is searched as H), or null.
const AnomalousRow* LookupAnomalousTable(const char* label, bool strict = false);

// Resonant terms f' (f1 - Z) and f'' at a photon energy in eV, interpolated
// linearly in the element's list; both kAnomalousAbsent where the table has
// no value (an element without a list of its own, energy above the last row).
void GetAnomalousTerms(const char* label, float energy, float& fprime, float& fsecond);

// Exact, case-insensitive match of the whole label (Cu, CuA1); null otherwise.
const XrayTubeLineEntry* FindXrayTubeLine(const char* label);

}  // namespace Varnex

#endif
