/*
 * Runs the input through one Z-matrix import in a crystal built afresh for each call, then follows
 * one of two paths. A refusal compares counts taken before the import with those after it and ends
 * the run. An acceptance exports the rows, imports that text into a second scatterer of the same
 * crystal and compares the two exports. A mismatch aborts through FuzzFail, so a normal return
 * means the checks passed.
 */
#include "fuzz/fenske_hall_fuzz_input.h"

#include <sstream>
#include <string>

#include "core/VarnexException.h"
#include "fuzz/fuzz_support.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "model/ZScatterer.h"

namespace DrelTest {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  FuzzFail("fuzz_fenske_hall", what, detail);
}

std::string Export(const Varnex::ZScatterer& z) {
  std::ostringstream os;
  z.ExportFenskeHallZMatrix(os);
  return os.str();
}

Varnex::ZScatterer& NewZ(Varnex::Crystal& crystal, const std::string& name) {
  auto* z = new Varnex::ZScatterer(name, crystal, 0.1f, 0.2f, 0.3f, 0.f, 0.f, 0.f);
  crystal.AddScatterer(z);
  return *z;
}

}  // namespace

void FuzzFenskeHallInput(const std::uint8_t* data, std::size_t size) {
  FuzzQuiet quiet;
  Varnex::Crystal crystal(10.f, 11.f, 12.f, "P1");
  for (const char* s : {"C", "N", "O", "H"})
    crystal.AddScatteringPower(new Varnex::ScatteringPowerAtom(s, s, 1.f));
  Varnex::ZScatterer& z = NewZ(crystal, "fuzz");
  // Counted once the scatterer is in the crystal, so its own starting parameters belong to the
  // baseline.
  const long nbPar = z.GetNbPar();
  const int nbPow = crystal.GetScatteringPowerRegistry().GetNb();
  const int nbAllPow = gScatteringPowerRegistry.GetNb();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream is(input);
  try {
    z.ImportFenskeHallZMatrix(is);
  } catch (const Varnex::VarnexException& e) {
    if (z.GetNbZAtom() != 0 || z.GetNbPar() != nbPar ||
        crystal.GetScatteringPowerRegistry().GetNb() != nbPow ||
        gScatteringPowerRegistry.GetNb() != nbAllPow)
      Fail("a refused file left something behind", e.what());
    return;
  }
  // This export, not the raw input, is the reference, so an input may differ in spacing from what
  // the export writes.
  const std::string text = Export(z);
  Varnex::ZScatterer& again = NewZ(crystal, "again");
  std::istringstream in(text);
  try {
    again.ImportFenskeHallZMatrix(in);
  } catch (const Varnex::VarnexException& e) {
    Fail("an exported file does not import", std::string(e.what()) + "\n" + text);
  }
  if (Export(again) != text) Fail("export, import, export changed the text", text + "--\n" + Export(again));
}

}  // namespace DrelTest
