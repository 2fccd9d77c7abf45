/*
 * Splits the input into a control byte and a file body, writes the body to a scratch file and
 * hands it to one of two reflection readers. The data set starts with two known reflections, whose
 * values are compared again after a refusal. After an acceptance the array lengths are checked
 * first, because the loop over values indexes them by the reflection count.
 */
#include "fuzz/hkl_fuzz_input.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/VarnexException.h"
#include "diffraction/DiffractionDataSingleCrystal.h"
#include "fuzz/fuzz_support.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"

namespace DrelTest {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  FuzzFail("fuzz_hkl", what, detail);
}

// Copied into std::vector so that != compares length and elements in one step.
std::vector<float> Values(const Varnex::VeskVector<float>& v) {
  return std::vector<float>(v.data(), v.data() + v.size());
}

}  // namespace

void FuzzHklFile(const std::string& file, bool withSigma, int skipLines, long nbRefl) {
  Varnex::Crystal crystal(5, 6, 7, "P1");
  auto* power = new Varnex::ScatteringPowerAtom("Fe", "Fe", 0.4f);
  crystal.AddScatteringPower(power);
  crystal.AddScatterer(new Varnex::Atom(0.1f, 0.2f, 0.3f, "Fe1", power));
  Varnex::DiffractionDataSingleCrystal data(crystal);
  Varnex::VeskVector<long> h(2), k(2), l(2);
  Varnex::VeskVector<float> iobs(2), sigma(2);
  h(0) = 1, k(0) = 0, l(0) = 0, iobs(0) = 5.f, sigma(0) = 1.f;
  h(1) = 1, k(1) = 1, l(1) = 0, iobs(1) = 6.f, sigma(1) = 2.f;
  data.SetHklIobs(h, k, l, iobs, sigma);
  try {
    if (withSigma)
      data.ImportHklIobsSigma(file, nbRefl, skipLines);
    else
      data.ImportHklIobs(file, nbRefl, skipLines);
  } catch (const Varnex::VarnexException& e) {
    if (data.GetNbRefl() != 2 || Values(data.GetIobs()) != Values(iobs) ||
        Values(data.GetSigma()) != Values(sigma))
      Fail("a refused reflection file changed the data set", e.what());
    return;
  }
  const long n = data.GetNbRefl();
  if (n < 1 || n > nbRefl || data.GetIobs().size() != n || data.GetSigma().size() != n ||
      data.GetWeight().size() != n)
    Fail("an accepted reflection file lacks values for some reflections", std::to_string(n));
  for (long i = 0; i < n; ++i) {
    const float values[3] = {data.GetIobs()(i), data.GetSigma()(i), data.GetWeight()(i)};
    for (float v : values)
      if (!std::isfinite(v))
        Fail("an accepted reflection file gives a value that is not finite", std::to_string(i));
    if (values[2] < 0)
      Fail("an accepted reflection file gives a negative weight", std::to_string(i));
  }
}

void FuzzHklInput(const std::uint8_t* data, std::size_t size) {
  // One file for the whole process, rewritten on each call and removed at exit.
  static const FuzzScratchFile scratch("fuzz_hkl", "drel_fuzz_hkl");
  FuzzQuiet quiet;
  // An empty input counts as mode 0 with an empty file, and data is not advanced.
  const std::uint8_t mode = size > 0 ? data[0] : 0;
  const std::string& file = scratch.Write(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
  // Mode 43 (binary 00101011) gives 43 >> 3 = 5 rows, one header line and the reader with sigma;
  // the largest row count by this shift is 31, from modes 248 to 255.
  const long rows = mode >> 3;
  FuzzHklFile(file, (mode & 1) != 0, (mode >> 1) & 3, rows == 0 ? 500 : rows);
}

}  // namespace DrelTest
