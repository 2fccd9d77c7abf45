#ifndef VARNEX_MODEL_COLOURTABLE_H
#define VARNEX_MODEL_COLOURTABLE_H
// Named display colours (POV-Ray colour identifiers, since an atom's POV-Ray
// description writes its colour name into the scene). Scatterers and
// scattering powers turn a colour name into red, green and blue through it.
#include <string>

namespace Varnex {

struct NamedColour {
  const char* name;  // empty string in the end row
  float red;
  float green;
  float blue;
};

// The colour rows, in order, followed by an end row whose name is "".
extern const NamedColour gNamedColourTable[];
constexpr int kNbNamedColour = 130;

// First row whose name equals `name` exactly (case-sensitive), or null.
const NamedColour* FindNamedColour(const std::string& name);

// Writes the colour's red, green and blue into rgb; an unknown name gives
// white and false.
bool NamedColourRGB(const std::string& name, float rgb[3]);

}  // namespace Varnex

#endif
