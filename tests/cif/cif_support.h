/*
 * Builds a crystal from cell and space group, fills it with scattering powers and atoms, writes it
 * as CIF text and reads site labels back from that text. A scattering power has to be added before
 * the atoms that take its pointer. The pointers handed back stay usable only while the crystal
 * lives.
 */
#ifndef DREL_TESTS_CIF_SUPPORT_H
#define DREL_TESTS_CIF_SUPPORT_H
// Small crystals for the output tests, and helpers to find things in the
// written text.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/RefinableObj.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"

namespace CifTest {

constexpr double kPi = 3.14159265358979323846;
// Cell angles are passed in radians: Rad(90) gives about 1.5708.
inline float Rad(double deg) { return static_cast<float>(deg * kPi / 180.); }

// The option of that name (the crystal has few).
inline Varnex::RefObjOpt& Option(Varnex::Crystal& c, const std::string& name) {
  for (int i = 0; i < c.GetNbOption(); ++i)
    if (c.GetOption(i).GetName() == name) return c.GetOption(i);
  throw std::runtime_error("no option " + name);
}

// A crystal that owns what the test adds to it.
struct TestCrystal {
  TestCrystal(float a, float b, float c, float alpha, float beta, float gamma,
              const std::string& spg, const std::string& name = "test")
      : crystal(new Varnex::Crystal(a, b, c, alpha, beta, gamma, spg)) {
    crystal->SetName(name);
  }
  TestCrystal(float a, const std::string& spg, const std::string& name = "test")
      : TestCrystal(a, a, a, Rad(90), Rad(90), Rad(90), spg, name) {}
  ~TestCrystal() { delete crystal; }
  // A copy would delete the same crystal a second time.
  TestCrystal(const TestCrystal&) = delete;
  TestCrystal& operator=(const TestCrystal&) = delete;

  Varnex::ScatteringPowerAtom* Power(const std::string& name, const std::string& symbol,
                                     float biso) {
    auto* p = new Varnex::ScatteringPowerAtom(name, symbol, biso);
    crystal->AddScatteringPower(p);
    return p;
  }
  Varnex::Atom* Add(float x, float y, float z, const std::string& name,
                    const Varnex::ScatteringPower* pow, float occ = 1.f) {
    auto* a = new Varnex::Atom(x, y, z, name, pow);
    // A dummy atom (null pow) keeps its default occupancy, whatever occ says.
    if (pow != nullptr && occ != 1.f) a->SetOccupancy(occ);
    crystal->AddScatterer(a);
    return a;
  }
  std::string Cif() const {
    std::ostringstream os;
    // The returned flag is dropped, so a cell that OutputCIF refuses shows up as an empty string.
    crystal->OutputCIF(os);
    return os.str();
  }
  Varnex::Crystal* crystal;
};

// Labels of the rows of the atom-site loop (commented: the excluded list).
inline std::vector<std::string> SiteLabels(const std::string& cif, bool commented) {
  std::vector<std::string> labels;
  std::istringstream in(cif);
  std::string line;
  // Correction rows such as "#   Zn1" have three blanks after the '#', so the four required here
  // pass them over.
  const std::string prefix = commented ? "#    " : "    ";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < 60) continue;
    if (line.find(" Uiso") == std::string::npos) continue;
    if (!commented && line[0] == '#') continue;
    std::istringstream row(line.substr(prefix.size()));
    std::string type, label;
    // Extraction stops at blanks: 'O 1' yields "'O", and a type with a blank would shift the
    // label.
    row >> type >> label;
    labels.push_back(label);
  }
  return labels;
}

}  // namespace CifTest

#endif
