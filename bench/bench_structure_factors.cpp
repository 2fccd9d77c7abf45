// Structure factors of a whole trial: one atom moves, then F of every
// reflection. This engine in exact and fast (tabulated) mode, against
// gemmi's direct summation on the same structure and reflections, in one
// run and one thread:
//   - hydrochlorothiazide (25 atoms, P 1 21 1, the cell of the data folder's
//     Example.sdi, lambda 1.1294 A, reflections to 2theta = 44 degrees; the
//     atoms come from its Tutorial_01.mol2, whose cell has a and c swapped);
//   - the same structure with its first 600 reflections to a higher angle;
//   - 100 random C, N, O atoms in P 1 21/c 1.
// gemmi recomputes f0 (IT92) and the temperature factor at every call and
// has no f''; the engine keeps f0 + f', f'' and T per power between trials
// (the "AllFactors" runs change every B as well, so they recompute them
// too). The ratios compare whole calculations. The crystal's occupancy
// correction is off, so that a move costs the component list and F only.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "diffraction/ScatteringData.h"
#include "model/Atom.h"
#include "model/Crystal.h"

#ifdef DREL_HAVE_GEMMI
#include <gemmi/it92.hpp>
#include <gemmi/sfcalc.hpp>
#include <gemmi/small.hpp>
#endif

namespace {

using namespace Varnex;

constexpr double kDeg = M_PI / 180.0;

class BenchSFData : public ScatteringData {
 public:
  explicit BenchSFData(float lambda) { mRadiation.SetWavelength(lambda); }
  BenchSFData* CreateCopy() const override { return nullptr; }
  const Radiation& GetRadiation() const override { return mRadiation; }

 private:
  Radiation mRadiation;
};

struct SiteSpec {
  std::string element;
  float x, y, z, biso;
};

struct Problem {
  std::string error;  // non-empty when the problem cannot be built
  std::unique_ptr<Crystal> crystal;
  std::unique_ptr<BenchSFData> data;
  std::vector<SiteSpec> sites;
  double cell[6];  // A and degrees
  std::string symbol;
#ifdef DREL_HAVE_GEMMI
  gemmi::SmallStructure small;
#endif
};

// Friedel mates are merged (f'' ignored), as the powder data of the
// hydrochlorothiazide set count them.
void Build(Problem& p, float lambda, float maxTheta, long keepFirst) {
  gDebugLevelActive = 11;
  // The crystal describes its space group on standard output.
  std::ostringstream quiet;
  std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
  p.crystal.reset(new Crystal(static_cast<float>(p.cell[0]), static_cast<float>(p.cell[1]),
                              static_cast<float>(p.cell[2]), static_cast<float>(p.cell[3] * kDeg),
                              static_cast<float>(p.cell[4] * kDeg), static_cast<float>(p.cell[5] * kDeg), p.symbol));
  p.crystal->SetUseDynPopCorr(0);
  std::vector<std::string> made;
  for (size_t i = 0; i < p.sites.size(); ++i) {
    const SiteSpec& s = p.sites[i];
    const std::string powName = s.element + "_pow";
    ScatteringPower* pow = nullptr;
    for (int j = 0; j < p.crystal->GetScatteringPowerRegistry().GetNb(); ++j)
      if (p.crystal->GetScatteringPowerRegistry().GetObj(j).GetName() == powName)
        pow = &p.crystal->GetScatteringPowerRegistry().GetObj(j);
    if (pow == nullptr) {
      pow = new ScatteringPowerAtom(powName, s.element, s.biso);
      p.crystal->AddScatteringPower(pow);
    }
    p.crystal->AddScatterer(new Atom(s.x, s.y, s.z, s.element + std::to_string(i), pow));
  }
  p.data.reset(new BenchSFData(lambda));
  p.data->SetCrystal(*p.crystal);
  p.data->SetIgnoreImagScattFact(true);
  p.data->GenHKLFullSpace(maxTheta, true);
  std::cout.rdbuf(old);
  if (keepFirst > 0 && keepFirst < p.data->GetNbRefl()) {
    VeskVector<float> h(keepFirst), k(keepFirst), l(keepFirst);
    for (long i = 0; i < keepFirst; ++i) {
      h(i) = p.data->GetH()(i);
      k(i) = p.data->GetK()(i);
      l(i) = p.data->GetL()(i);
    }
    p.data->SetHKL(h, k, l);
  }
#ifdef DREL_HAVE_GEMMI
  p.small.cell.set(p.cell[0], p.cell[1], p.cell[2], p.cell[3], p.cell[4], p.cell[5]);
  p.small.spacegroup_hm = p.symbol;
  p.small.setup_cell_images();
  for (const SiteSpec& s : p.sites) {
    gemmi::SmallStructure::Site site;
    site.fract = gemmi::Fractional(s.x, s.y, s.z);
    site.occ = 1.0;
    site.u_iso = s.biso / (8 * M_PI * M_PI);
    site.element = gemmi::Element(s.element);
    p.small.sites.push_back(site);
  }
#endif
}

// The 25 atoms of the data folder's molecule, in the Example.sdi cell.
void LoadHydrochlorothiazide(Problem& p) {
  const std::string path = std::string(DREL_SHARED_DATA_DIR) + "/hydrochlorothiazide/Tutorial_01.mol2";
  std::ifstream in(path);
  if (!in) {
    p.error = "data folder absent: " + path;
    return;
  }
  // Cartesian coordinates in the molecule file's own cell (a and c swapped
  // with respect to the powder indexing): (x, y, z) there is (z, -y, x) here.
  std::ostringstream quiet;
  std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
  Crystal mol2Cell(7.419f, 8.521f, 10.003f, static_cast<float>(90 * kDeg), static_cast<float>(111.72 * kDeg),
                   static_cast<float>(90 * kDeg), "P 1 21 1");
  std::string line;
  bool atoms = false;
  while (std::getline(in, line)) {
    if (line.rfind("@<TRIPOS>", 0) == 0) {
      atoms = line == "@<TRIPOS>ATOM";
      continue;
    }
    if (!atoms) continue;
    std::istringstream row(line);
    int id;
    std::string name, type;
    float x, y, z;
    if (!(row >> id >> name >> x >> y >> z >> type)) continue;
    mol2Cell.OrthonormalToFractionalCoords(x, y, z);
    const std::string element = type.substr(0, type.find('.'));
    p.sites.push_back({element, z, -y, x, element == "H" ? 4.0f : 3.0f});
  }
  std::cout.rdbuf(old);
  if (p.sites.size() != 25) p.error = "unexpected atom count in " + path;
  p.symbol = "P 1 21 1";
  const double cell[6] = {9.93817, 8.49777, 7.31696, 90.0, 111.1893, 90.0};
  std::copy(cell, cell + 6, p.cell);
}

Problem& Hydrochlorothiazide() {
  static Problem p;
  static bool built = false;
  if (!built) {
    built = true;
    LoadHydrochlorothiazide(p);
    if (p.error.empty()) Build(p, 1.1294f, static_cast<float>(22.0 * kDeg), 0);
  }
  return p;
}

Problem& Hydrochlorothiazide600() {
  static Problem p;
  static bool built = false;
  if (!built) {
    built = true;
    LoadHydrochlorothiazide(p);
    if (p.error.empty()) Build(p, 1.1294f, static_cast<float>(40.0 * kDeg), 600);
  }
  return p;
}

Problem& Random100() {
  static Problem p;
  static bool built = false;
  if (!built) {
    built = true;
    std::mt19937 rng(100);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const char* elements[] = {"C", "C", "C", "N", "O"};
    for (int i = 0; i < 100; ++i) p.sites.push_back({elements[i % 5], u(rng), u(rng), u(rng), 2.5f});
    p.symbol = "P 1 21/c 1";
    const double cell[6] = {16.0, 12.0, 20.0, 90.0, 105.0, 90.0};
    std::copy(cell, cell + 6, p.cell);
    Build(p, 1.5406f, static_cast<float>(20.0 * kDeg), 0);
  }
  return p;
}

// One trial: atom 0 moves back and forth, optionally every B changes too,
// then F of every reflection.
void EngineTrial(benchmark::State& state, Problem& p, bool fast, bool allFactors) {
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  std::ostringstream quiet;
  std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
  if (fast) p.data->EnterOptimization(true, false);
  std::cout.rdbuf(old);
  Scatterer& atom = p.crystal->GetScatt(0);
  const float x0 = atom.GetX();
  long n = 0;
  for (auto _ : state) {
    atom.SetX(x0 + ((++n & 1) ? 1e-4f : 0.0f));
    if (allFactors)
      for (int j = 0; j < p.crystal->GetScatteringPowerRegistry().GetNb(); ++j) {
        ScatteringPower& pow = p.crystal->GetScatteringPowerRegistry().GetObj(j);
        pow.SetBiso(pow.GetBiso() + ((n & 1) ? 0.01f : -0.01f));
      }
    benchmark::DoNotOptimize(p.data->GetFhklCalcReal().data());
  }
  atom.SetX(x0);
  if (fast) p.data->LeaveOptimization();
  state.counters["reflections"] = static_cast<double>(p.data->GetNbRefl());
  state.counters["atoms"] = static_cast<double>(p.sites.size());
}

#ifdef DREL_HAVE_GEMMI
void GemmiTrial(benchmark::State& state, Problem& p) {
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  gemmi::StructureFactorCalculator<gemmi::IT92<double>> calc(p.small.cell);
  const long nb = p.data->GetNbRefl();
  std::vector<gemmi::Miller> hkl(nb);
  for (long i = 0; i < nb; ++i)
    hkl[i] = {{static_cast<int>(p.data->GetH()(i)), static_cast<int>(p.data->GetK()(i)),
               static_cast<int>(p.data->GetL()(i))}};
  std::vector<std::complex<double>> f(nb);
  const double x0 = p.small.sites[0].fract.x;
  long n = 0;
  for (auto _ : state) {
    p.small.sites[0].fract.x = x0 + ((++n & 1) ? 1e-4 : 0.0);
    for (long i = 0; i < nb; ++i) f[i] = calc.calculate_sf_from_small_structure(p.small, hkl[i]);
    benchmark::DoNotOptimize(f.data());
  }
  p.small.sites[0].fract.x = x0;
  state.counters["reflections"] = static_cast<double>(nb);
  state.counters["atoms"] = static_cast<double>(p.sites.size());
}
#endif

#define DREL_SF_BENCH(problem)                                                                         \
  void BM_##problem##_EngineExact(benchmark::State& s) { EngineTrial(s, problem(), false, false); }    \
  void BM_##problem##_EngineFast(benchmark::State& s) { EngineTrial(s, problem(), true, false); }      \
  void BM_##problem##_EngineExactAllFactors(benchmark::State& s) { EngineTrial(s, problem(), false, true); } \
  void BM_##problem##_EngineFastAllFactors(benchmark::State& s) { EngineTrial(s, problem(), true, true); }   \
  BENCHMARK(BM_##problem##_EngineExact);                                                               \
  BENCHMARK(BM_##problem##_EngineFast);                                                                \
  BENCHMARK(BM_##problem##_EngineExactAllFactors);                                                     \
  BENCHMARK(BM_##problem##_EngineFastAllFactors);

DREL_SF_BENCH(Hydrochlorothiazide)
DREL_SF_BENCH(Hydrochlorothiazide600)
DREL_SF_BENCH(Random100)

#ifdef DREL_HAVE_GEMMI
void BM_Hydrochlorothiazide_Gemmi(benchmark::State& s) { GemmiTrial(s, Hydrochlorothiazide()); }
void BM_Hydrochlorothiazide600_Gemmi(benchmark::State& s) { GemmiTrial(s, Hydrochlorothiazide600()); }
void BM_Random100_Gemmi(benchmark::State& s) { GemmiTrial(s, Random100()); }
BENCHMARK(BM_Hydrochlorothiazide_Gemmi);
BENCHMARK(BM_Hydrochlorothiazide600_Gemmi);
BENCHMARK(BM_Random100_Gemmi);
#endif

}  // namespace
