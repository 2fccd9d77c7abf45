/*
 * Puts one input file through all the observed-data readers, each starting from an object with
 * known content. FuzzPattern and FuzzBackground follow the same path: fill the object, import the
 * file, then compare with the earlier content if the file was refused or check the result if it
 * was accepted. The reflection lists are left to FuzzHklFile. In the two functions here only
 * VarnexException counts as a refusal; any other exception passes through to the caller.
 */
#include "fuzz/powder_import_fuzz_input.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/VarnexException.h"
#include "diffraction/PowderDataReaders.h"
#include "diffraction/PowderPattern.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/hkl_fuzz_input.h"
#include "powderimport/powder_import_support.h"

namespace DrelTest {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  FuzzFail("fuzz_powder_import", what, detail);
}

// Copies the values out, so a snapshot stays as it was when the pattern changes later.
std::vector<float> Values(const Varnex::VeskVector<float>& v) {
  return std::vector<float>(v.data(), v.data() + v.size());
}

struct PatternState {
  explicit PatternState(const Varnex::PowderPattern& p)
      : obs(Values(p.GetPowderPatternObs())),
        sigma(Values(p.GetPowderPatternObsSigma())),
        weight(Values(p.GetPowderPatternWeight())),
        min(p.Get2ThetaMin()),
        step(p.Get2ThetaStep()),
        nb(p.GetNbPoints()),
        grid(p.GetClock2ThetaGrid()) {}
  // Floats are compared exactly: a refused file must leave the very same values, and a NaN on
  // either side makes the states unequal. The clocks are compared with < alone and count as equal
  // when neither is before the other.
  bool operator==(const PatternState& o) const {
    return obs == o.obs && sigma == o.sigma && weight == o.weight && min == o.min && step == o.step &&
           nb == o.nb && !(grid < o.grid) && !(o.grid < grid);
  }
  std::vector<float> obs, sigma, weight;
  float min, step;
  unsigned long nb;
  Varnex::RefinableObjClock grid;
};

void CheckAccepted(const Varnex::PowderPattern& p, const char* operation) {
  const long n = static_cast<long>(p.GetNbPoints());
  const std::string where = std::string(operation) + ": " + std::to_string(n) + " points";
  if (n < 2) Fail("an accepted pattern has fewer than two points", where);
  // !(step > 0) is also true for a NaN step, which step <= 0 would let through. An infinite step
  // passes that test, so isfinite is needed too.
  if (!(p.Get2ThetaStep() > 0) || !std::isfinite(p.Get2ThetaStep()) || !std::isfinite(p.Get2ThetaMin()))
    Fail("an accepted pattern has a bad grid", where);
  // Must come before the loop, which indexes all three vectors up to n - 1.
  if (p.GetPowderPatternObs().size() != n || p.GetPowderPatternObsSigma().size() != n ||
      p.GetPowderPatternWeight().size() != n)
    Fail("an accepted pattern lacks values for some points", where);
  for (long i = 0; i < n; ++i) {
    // A weight of zero is allowed; only negative or non-finite ones fail.
    const float w = p.GetPowderPatternWeight()(i);
    if (!std::isfinite(p.GetPowderPatternObs()(i)) || !std::isfinite(p.GetPowderPatternObsSigma()(i)) ||
        !std::isfinite(w) || w < 0)
      Fail("an accepted pattern holds a value that is not finite or a negative weight",
           where + ", point " + std::to_string(i));
  }
  std::ostringstream table;
  p.PrintObsCalcData(table);
  if (!table) Fail("the text table of an accepted pattern cannot be written", where);
}

void FuzzPattern(const std::string& file) {
  // Each format gets a new pattern, so what one importer accepted cannot affect the next.
  for (Varnex::PowderDataFormat format : Varnex::kPowderDataFormats) {
    Varnex::PowderPattern p;
    // Three points, matched by the three intensities below.
    p.Set2ThetaGrid(0.2f, 0.001f, 3);
    Varnex::VeskVector<float> obs(3);
    obs(0) = 10.f, obs(1) = 20.f, obs(2) = 40.f;
    p.SetPowderPatternObs(obs);
    // Taken after the pattern is filled and just before the import, so any difference comes from
    // the reader, including a grid clock that was moved without a change of values.
    const PatternState before(p);
    try {
      ImportPowderFile(p, format, file, format == Varnex::PowderDataFormat::TwoThetaObs ? 1 : 0);
    } catch (const Varnex::VarnexException& e) {
      if (!(PatternState(p) == before)) Fail("a refused file changed the pattern", e.what());
      continue;
    }
    CheckAccepted(p, Varnex::PowderDataOperation(format));
  }
}

void FuzzBackground(const std::string& file) {
  auto* background = new Varnex::PowderPatternBackground;
  Varnex::PowderPattern p;
  p.AddPowderPatternComponent(*background);  // the pattern owns it
  Varnex::VeskVector<float> x(2), y(2);
  x(0) = 0.2f, x(1) = 1.f, y(0) = 5.f, y(1) = 7.f;
  background->SetInterpPoints(x, y);
  try {
    background->ImportUserBackground(file);
  } catch (const Varnex::VarnexException& e) {
    // x and y still hold what was set above, so they serve as the snapshot.
    if (Values(background->GetInterpPoint2Theta()) != Values(x) ||
        Values(background->GetInterpPointIntensity()) != Values(y))
      Fail("a refused background file changed the points", e.what());
    return;
  }
  const Varnex::VeskVector<float>& t = background->GetInterpPoint2Theta();
  // Both lists are checked against the point count, so a 2theta without an intensity, or the
  // reverse, is found.
  if (t.size() != background->GetNbInterpPoint() ||
      background->GetInterpPointIntensity().size() != background->GetNbInterpPoint())
    Fail("an accepted background lacks values for some points", std::to_string(t.size()));
  // Equal neighbours are accepted: 0.2, 0.2, 1.0 passes, while 0.2, 1.0, 0.5 fails at index 2.
  // With fewer than two points there is nothing to compare.
  for (long i = 1; i < t.size(); ++i)
    if (t(i) < t(i - 1)) Fail("an accepted background is not in ascending 2theta", std::to_string(i));
}

}  // namespace

void FuzzPowderImportInput(const std::uint8_t* data, std::size_t size) {
  // Static, so one scratch file object serves every call in the process. Each call writes its own
  // input before any reader runs.
  static const FuzzScratchFile scratch("fuzz_powder_import", "drel_fuzz_powder");
  FuzzQuiet quiet;
  const std::string& file = scratch.Write(data, size);
  FuzzPattern(file);
  FuzzBackground(file);
  FuzzHklFile(file, false, 0, 500);
  FuzzHklFile(file, true, 1, 500);
}

}  // namespace DrelTest
