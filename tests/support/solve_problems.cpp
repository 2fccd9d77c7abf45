#include "support/solve_problems.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <numeric>
#include <sstream>

#include "model/Atom.h"
#include "model/ScatteringPower.h"
#include "model/ZScatterer.h"
#include "support/hctz_powder.h"

namespace DrelTest {

using namespace Varnex;

namespace {
constexpr double kDeg = 0.017453292519943295;

bool Readable(const std::string& path) { return std::ifstream(path).good(); }

// ---- the crystals

struct Powers {
  std::map<std::string, ScatteringPowerAtom*> byElement;
  ScatteringPowerAtom* Get(const std::string& e) const { return byElement.at(e); }
};

Powers AddPowers(Crystal& crystal, const std::vector<std::pair<std::string, float>>& biso) {
  Powers p;
  for (const auto& [element, b] : biso) {
    auto* pow = new ScatteringPowerAtom(element, element, b);
    crystal.AddScatteringPower(pow);
    pow->FixAllPars();  // the displacement factors are not searched
    p.byElement[element] = pow;
  }
  return p;
}

// PbSO4, known answer of the joint refinement (the data README).
std::vector<RefAtom> PbSO4Reference() {
  return {{"Pb", 0.18764, 0.25, 0.16721},   {"S", 0.06516, 0.25, 0.68419},
          {"O", -0.09221, 0.25, 0.59537},   {"O", 0.19315, 0.25, 0.54228},
          {"O", 0.08094, 0.02729, 0.80858}, {"O", 0.08094, 0.47271, 0.80858}};
}

Crystal* NewPbSO4Crystal(Powers& powers, const std::string& name) {
  auto* crystal = new Crystal(8.4804f, 5.3986f, 6.9601f, "P n m a");
  crystal->SetName(name);
  crystal->SetUseDynPopCorr(1);
  powers = AddPowers(*crystal, {{"Pb", 1.7f}, {"S", 0.7f}, {"O", 1.6f}});
  const ScatteringPowerAtom &pb = *powers.Get("Pb"), &s = *powers.Get("S"), &o = *powers.Get("O");
  crystal->SetBumpMergeDistance(pb, o, 2.4f, false);
  crystal->SetBumpMergeDistance(pb, s, 3.0f, false);
  crystal->SetBumpMergeDistance(pb, pb, 3.5f, true);
  crystal->SetBumpMergeDistance(o, o, 2.2f, true);
  return crystal;
}

// Pb (x, z free, y on the mirror) and the rigid SO4 group (x, z and the
// three angles free, y on the mirror); with freeY both y are free too.
void AddPbSO4Model(Crystal& crystal, const Powers& powers, bool freeY) {
  auto* pb = new Atom(0.f, 0.25f, 0.f, "Pb", powers.Get("Pb"));
  crystal.AddScatterer(pb);
  pb->GetPar("y")->SetIsFixed(!freeY);
  auto* so4 = new ZScatterer("SO4", crystal, 0.f, 0.25f, 0.f);
  const float d = 1.476f, t = static_cast<float>(109.47 * kDeg);
  const ScatteringPowerAtom *s = powers.Get("S"), *o = powers.Get("O");
  so4->AddAtom("S", s, 0, 0.f, 0, 0.f, 0, 0.f, 1.f);
  so4->AddAtom("O1", o, 0, d, 0, 0.f, 0, 0.f, 1.f);
  so4->AddAtom("O2", o, 0, d, 1, t, 0, 0.f, 1.f);
  so4->AddAtom("O3", o, 0, d, 1, t, 2, static_cast<float>(120 * kDeg), 1.f);
  so4->AddAtom("O4", o, 0, d, 1, t, 2, static_cast<float>(-120 * kDeg), 1.f);
  crystal.AddScatterer(so4);
  so4->FixAllPars();
  for (const char* name : {"x", "z", "Phi", "Chi", "Psi"}) so4->GetPar(name)->SetIsFixed(false);
  so4->GetPar("y")->SetIsFixed(!freeY);
}

// The CSD molecule: Cartesian coordinates in the mol2's CRYSIN cell (a
// along x, b along y), to fractions of that cell, then (x, y, z) ->
// (z, -y, x) into the powder cell, whose a and c are swapped.
std::vector<RefAtom> HctzReference(const std::string& folder) {
  std::vector<RefAtom> atoms;
  const double a = 7.419, b = 8.521, c = 10.003, beta = 111.72 * kDeg;
  for (const Mol2Atom& m : ReadMol2Atoms(folder + "Tutorial_01.mol2")) {
    const double w = m.z / (c * std::sin(beta));
    const double v = m.y / b;
    const double u = (m.x - c * std::cos(beta) * w) / a;
    atoms.push_back({m.element, w, -v, u});
  }
  return atoms;
}

bool ReadHctzCell(const std::string& path, float cell[6]) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string word;
    s >> word;
    if (word != "Cell") continue;
    for (int i = 0; i < 6; ++i)
      if (!(s >> cell[i])) return false;
    return true;
  }
  return false;
}

Crystal* NewHctzCrystal(const std::string& folder, Powers& powers, const std::string& name) {
  float cell[6];
  if (!ReadHctzCell(folder + "Example.sdi", cell)) return nullptr;
  auto* crystal = new Crystal(cell[0], cell[1], cell[2], static_cast<float>(cell[3] * kDeg),
                              static_cast<float>(cell[4] * kDeg),
                              static_cast<float>(cell[5] * kDeg), "P 1 21 1");
  crystal->SetName(name);
  crystal->SetUseDynPopCorr(0);
  powers = AddPowers(*crystal,
                     {{"C", 3.f}, {"N", 3.f}, {"O", 3.f}, {"S", 3.f}, {"Cl", 3.f}, {"H", 5.f}});
  return crystal;
}

// The tutorial's Z-matrix file: a title, a cell line, the row count, then
// per row: symbol, three value/flag pairs (length, angle, dihedral; flag 1
// = refined), three 1-based reference rows, Biso, occupancy, id, labels.
// Every internal coordinate fixed but the flagged torsions (free and
// periodic); x, z and the three angles free, y fixed (the polar axis).
bool AddHctzModel(Crystal& crystal, const Powers& powers, const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || !std::getline(in, line) || !std::getline(in, line)) return false;
  int nbRow = 0;
  if (!(std::istringstream(line) >> nbRow) || nbRow <= 0) return false;
  auto* zs = new ZScatterer("HCTZ", crystal, 0.f, 0.f, 0.f);
  std::vector<int> freeTorsions;
  for (int r = 0; r < nbRow; ++r) {
    if (!std::getline(in, line)) {
      delete zs;
      return false;
    }
    std::istringstream s(line);
    std::string symbol, id, label;
    double length, angle, dihedral, biso, occ;
    int fl, fa, fd, rb, ra, rd;
    if (!(s >> symbol >> length >> fl >> angle >> fa >> dihedral >> fd >> rb >> ra >> rd >> biso >>
          occ >> id >> label)) {
      delete zs;
      return false;
    }
    zs->AddAtom(label, powers.Get(symbol), std::max(rb - 1, 0), static_cast<float>(length),
                std::max(ra - 1, 0), static_cast<float>(angle * kDeg), std::max(rd - 1, 0),
                static_cast<float>(dihedral * kDeg), 1.f);
    if (fd == 1) freeTorsions.push_back(r);
  }
  crystal.AddScatterer(zs);
  zs->FixAllPars();
  for (const char* name : {"x", "z", "Phi", "Chi", "Psi"}) zs->GetPar(name)->SetIsFixed(false);
  for (int r : freeTorsions) {
    RefinablePar* par = zs->GetPar(&zs->GetZAtomRegistry().GetObj(r).GetZDihedralAngle());
    par->SetIsFixed(false);
    par->SetIsPeriodic(true, static_cast<float>(2 * M_PI));
  }
  return true;
}

// ---- the patterns

// Background points at the lower envelope of the used range: in each of
// nbPoint windows, the lowest value of a 7-point running mean, placed where
// it lies (the mean keeps counting noise from pulling the line down).
void AddEnvelopeBackground(PowderPattern& pattern, int nbPoint) {
  const VeskVector<float>& obs = pattern.GetPowderPatternObs();
  const long n = obs.size();
  const double maxStol = pattern.GetMaxSinThetaOvLambda();
  const double lambda = pattern.GetWavelength();
  long used = n;
  if (maxStol > 0 && maxStol * lambda < 1) {
    const double ttMax = 2 * std::asin(maxStol * lambda);
    used = std::min<long>(
        n, static_cast<long>((ttMax - pattern.Get2ThetaMin()) / pattern.Get2ThetaStep()) + 2);
  }
  std::vector<double> mean(used);
  for (long i = 0; i < used; ++i) {
    const long a = std::max(0L, i - 3), b = std::min(used - 1, i + 3);
    double sum = 0;
    for (long k = a; k <= b; ++k) sum += obs(k);
    mean[i] = sum / static_cast<double>(b - a + 1);
  }
  VeskVector<float> tt(nbPoint), in(nbPoint);
  for (int k = 0; k < nbPoint; ++k) {
    const long first = used * k / nbPoint, last = used * (k + 1) / nbPoint;
    const long low = std::min_element(mean.begin() + first, mean.begin() + last) - mean.begin();
    tt(k) = pattern.Get2ThetaMin() + pattern.Get2ThetaStep() * static_cast<float>(low);
    in(k) = static_cast<float>(mean[low]);
  }
  auto* background = new PowderPatternBackground;
  background->SetName("background");
  background->SetInterpPoints(tt, in);
  pattern.AddPowderPatternComponent(*background);
  background->FixAllPars();
}

PowderPatternDiffraction* AddPhase(PowderPattern& pattern, Crystal& crystal, int profile, double u,
                                   double v, double w, const std::string& name) {
  auto* phase = new PowderPatternDiffraction;
  phase->SetName(name);
  phase->SetCrystal(crystal);
  phase->GetOption(0).SetChoice(profile);
  const double deg2 = kDeg * kDeg;
  phase->GetPar("U")->SetValue(static_cast<float>(u * deg2));
  phase->GetPar("V")->SetValue(static_cast<float>(v * deg2));
  phase->GetPar("W")->SetValue(static_cast<float>(w * deg2));
  pattern.AddPowderPatternComponent(*phase);
  return phase;
}

// The X-ray pattern's peak width: the median FWHM of the tallest isolated
// peaks of the used range (a peak with no point above half its height
// within 0.6 degrees on either side outside its own half-height run).
double MeasuredFwhmDegrees(const PowderPattern& pattern, double ttMaxDeg) {
  const VeskVector<float>& obs = pattern.GetPowderPatternObs();
  const double t0 = pattern.Get2ThetaMin() / kDeg, step = pattern.Get2ThetaStep() / kDeg;
  const long n = std::min<long>(obs.size(), static_cast<long>((ttMaxDeg - t0) / step));
  const long guard = static_cast<long>(0.6 / step);
  std::vector<double> widths;
  for (long i = guard; i + guard < n; ++i) {
    bool top = true;
    for (long k = i - guard; k <= i + guard && top; ++k) top = obs(k) <= obs(i);
    if (!top) continue;
    const double base = std::min(obs(i - guard), obs(i + guard));
    const double half = base + (obs(i) - base) / 2;
    if (obs(i) - base < 500) continue;
    long a = i, b = i;
    while (a > i - guard && obs(a) > half) --a;
    while (b < i + guard && obs(b) > half) ++b;
    if (a == i - guard || b == i + guard) continue;
    // Interpolated crossings.
    const double left = a + (half - obs(a)) / (obs(a + 1) - obs(a));
    const double right = b - (half - obs(b)) / (obs(b - 1) - obs(b));
    widths.push_back((right - left) * step);
  }
  if (widths.empty()) return 0.1;
  std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
  return widths[widths.size() / 2];
}

PowderPattern* NewPbSO4Pattern(bool xray, const std::string& folder, Crystal& crystal,
                               PowderPatternDiffraction*& phase, const std::string& name) {
  auto* pattern = new PowderPattern;
  pattern->SetName(name);
  if (xray) {
    pattern->SetRadiationType(1);
    pattern->SetWavelength("Cu", 0.5f);
    // The instrument file's polarisation 0.7 is the weight p of a
    // correction p + (1 - p) cos^2 2theta; this program's correction is
    // (1 + A cos^2 2theta) / (1 + A) with A = (1 - f) / (1 + f), so the
    // same correction has the rate f = 2p - 1.
    pattern->GetRadiation().LinearPolarRate() = 2 * 0.7f - 1;
    pattern->ImportPowderPattern2ThetaObsSigma(folder + "pbso4_xray_cuka.xye", 2);
    const double ttMax = 90;
    pattern->SetMaxSinThetaOvLambda(
        static_cast<float>(std::sin(ttMax / 2 * kDeg) / pattern->GetWavelength()));
    AddEnvelopeBackground(*pattern, 14);
    const double fwhm = MeasuredFwhmDegrees(*pattern, ttMax);
    phase = AddPhase(*pattern, crystal, 2, 0, 0, fwhm * fwhm, "PbSO4 phase");
  } else {
    pattern->SetRadiationType(0);
    pattern->SetWavelength(1.909f);
    pattern->ImportPowderPattern2ThetaObsSigma(folder + "pbso4_neutron_d1a.xye", 2);
    pattern->SetMaxSinThetaOvLambda(0.40f);
    AddEnvelopeBackground(*pattern, 14);
    phase = AddPhase(*pattern, crystal, 0, 0.232, -0.480, 0.371, "PbSO4 phase");
  }
  pattern->Prepare();
  return pattern;
}

PowderPattern* NewHctzPattern(const std::string& folder, Crystal& crystal,
                              PowderPatternDiffraction*& phase, const std::string& name) {
  auto* pattern = new PowderPattern;
  pattern->SetName(name);
  pattern->SetRadiationType(1);
  pattern->ImportPowderPattern2ThetaObsSigma(folder + "Tutorial_01.xye", 1);
  pattern->SetWavelength(1.1294f);
  pattern->GetRadiation().LinearPolarRate() = 0.95f;
  pattern->SetMaxSinThetaOvLambda(0.2658f);
  AddEnvelopeBackground(*pattern, 20);
  phase = AddPhase(*pattern, crystal, 2, 0, 0, 9.0e-4, "HCTZ phase");
  phase->GetPar("Eta0")->SetValue(0.5f);
  pattern->Prepare();
  return pattern;
}

std::string Folder(SolveProblemKind kind, const std::string& dataDir) {
  return dataDir + (kind == SolveProblemKind::kHctz ? "/hydrochlorothiazide/" : "/pbso4/");
}

// The crystal and pattern of a problem; the structure is the model (Pb and
// the Z-matrix) or the reference as free atoms.
bool BuildStructureAndData(SolveProblemKind kind, const std::string& folder, bool reference,
                           const std::vector<RefAtom>& ref, const std::string& tag,
                           Crystal*& crystal, PowderPattern*& pattern,
                           PowderPatternDiffraction*& phase) {
  Powers powers;
  const bool hctz = kind == SolveProblemKind::kHctz;
  crystal = hctz ? NewHctzCrystal(folder, powers, tag) : NewPbSO4Crystal(powers, tag);
  if (crystal == nullptr) return false;
  if (reference) {
    int k = 0;
    for (const RefAtom& r : ref)
      crystal->AddScatterer(new Atom(static_cast<float>(r.x), static_cast<float>(r.y),
                                     static_cast<float>(r.z), r.element + std::to_string(++k),
                                     powers.Get(r.element)));
  } else if (hctz) {
    if (!AddHctzModel(*crystal, powers, folder + "Example_1.zmatrix")) {
      delete crystal;
      crystal = nullptr;
      return false;
    }
  } else {
    AddPbSO4Model(*crystal, powers, kind == SolveProblemKind::kPbSO4NeutronFreeY);
  }
  pattern = hctz ? NewHctzPattern(folder, *crystal, phase, tag + " pattern")
                 : NewPbSO4Pattern(kind == SolveProblemKind::kPbSO4XRay, folder, *crystal, phase,
                                   tag + " pattern");
  return true;
}

// The reference atoms without the copies a special position makes twice
// (PbSO4 lists O3 and its mirror image, which the model holds as two rows).
std::vector<RefAtom> ReferenceAsymmetricUnit(const SolveProblem& p) {
  if (p.kind == SolveProblemKind::kHctz) return p.reference;
  std::vector<RefAtom> unit(p.reference.begin(), p.reference.end() - 1);
  return unit;
}

}  // namespace

SolveProblem::~SolveProblem() {
  delete optim;
  delete pattern;
  delete crystal;
}

std::unique_ptr<SolveProblem> MakeSolveProblem(SolveProblemKind kind, const std::string& dataDir) {
  const std::string folder = Folder(kind, dataDir);
  const bool hctz = kind == SolveProblemKind::kHctz;
  const std::vector<std::string> files =
      hctz ? std::vector<std::string>{"Tutorial_01.xye", "Tutorial_01.mol2", "Example.sdi",
                                      "Example_1.zmatrix"}
           : std::vector<std::string>{kind == SolveProblemKind::kPbSO4XRay
                                          ? "pbso4_xray_cuka.xye"
                                          : "pbso4_neutron_d1a.xye"};
  for (const std::string& f : files)
    if (!Readable(folder + f)) return nullptr;

  auto p = std::make_unique<SolveProblem>();
  p->kind = kind;
  p->dataFolder = folder;
  p->name = hctz                                           ? "hydrochlorothiazide"
            : kind == SolveProblemKind::kPbSO4XRay         ? "PbSO4 X-ray"
            : kind == SolveProblemKind::kPbSO4NeutronFreeY ? "PbSO4 neutron, y free"
                                                           : "PbSO4 neutron";
  p->reference = hctz ? HctzReference(folder) : PbSO4Reference();
  if (hctz && p->reference.size() != 25) return nullptr;
  if (!BuildStructureAndData(kind, folder, false, p->reference, hctz ? "HCTZ" : "PbSO4", p->crystal,
                             p->pattern, p->phase))
    return nullptr;
  p->optim = new MonteCarloObj(hctz ? "HCTZ solution" : "PbSO4 solution");
  p->optim->AddRefinableObj(*p->crystal);
  p->optim->AddRefinableObj(*p->pattern);

  if (hctz) {
    p->criterion.rms = true;
    p->criterion.rmsMax = 0.3;
    p->criterion.maxDist = 0.5;
    p->criterion.ignored = {"H"};
    // Any shift along the polar axis (y) is free in the search; the
    // checker finds the best one itself. Halves along x and z.
    for (double x : {0.0, 0.5})
      for (double z : {0.0, 0.5}) p->shifts.push_back({x, 0, z});
    p->inversion = true;
    // Between the right ends and the false minimum, as measured (the
    // figures are in the solve test).
    p->finalCostFactor = 0.98;
    p->budget = 1000000;
  } else {
    if (kind == SolveProblemKind::kPbSO4XRay)
      p->criterion.perElement = {{"Pb", 0.3}, {"S", 0.3}, {"O", 0.5}};
    else
      p->criterion.perElement = {{"Pb", 0.3}, {"S", 0.3}, {"O", 0.3}};
    for (double x : {0.0, 0.5})
      for (double y : {0.0, 0.5})
        for (double z : {0.0, 0.5}) p->shifts.push_back({x, y, z});
    // Between the right ends and the X-ray runs stopped before their O
    // atoms settled, as measured (the figures are in the solve test).
    p->finalCostFactor = kind == SolveProblemKind::kPbSO4XRay ? 0.96 : 1.3;
    p->budget = 200000;
  }
  return p;
}

float ReferenceCost(SolveProblem& problem, float& norm) {
  Crystal* crystal = nullptr;
  PowderPattern* pattern = nullptr;
  PowderPatternDiffraction* phase = nullptr;
  const std::vector<RefAtom> unit = ReferenceAsymmetricUnit(problem);
  if (!BuildStructureAndData(problem.kind, problem.dataFolder, true, unit, "reference", crystal,
                             pattern, phase))
    return -1;
  float cost;
  {
    MonteCarloObj costOf(true);
    costOf.AddRefinableObj(*crystal);
    costOf.AddRefinableObj(*pattern);
    cost = CostAsRun(costOf);
    norm = pattern->GetChi2LogNorm();
  }
  delete pattern;
  delete crystal;
  return cost;
}

float CostAsRun(OptimizationObj& optim) {
  ObjRegistry<RefinableObj>& refined = optim.GetRefinedObjRegistry();
  for (int i = 0; i < refined.GetNb(); ++i) refined.GetObj(i).EnterOptimization(true, false);
  const float cost = optim.GetLogLikelihood();
  for (int i = 0; i < refined.GetNb(); ++i) refined.GetObj(i).LeaveOptimization();
  return cost;
}

float FinalCost(SolveProblem& problem, float& norm, float& ref) {
  ref = ReferenceCost(problem, norm);
  return norm + static_cast<float>(problem.finalCostFactor) * (ref - norm);
}

namespace {

// The distance (A) between fractional positions a and b modulo the lattice.
double LatticeDistance(const UnitCell& cell, double dx, double dy, double dz) {
  dx -= std::round(dx);
  dy -= std::round(dy);
  dz -= std::round(dz);
  float x = static_cast<float>(dx), y = static_cast<float>(dy), z = static_cast<float>(dz);
  cell.FractionalToOrthonormalCoords(x, y, z);
  return std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y +
                   static_cast<double>(z) * z);
}

// Smallest distance from the point to any symmetry copy of the reference
// atom.
double DistanceToOrbit(const Crystal& crystal, const RefAtom& r, double x, double y, double z) {
  const VeskMatrix<float> copies = crystal.GetSpaceGroup().GetAllSymmetrics(
      static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.z));
  double best = std::numeric_limits<double>::max();
  for (long i = 0; i < copies.rows(); ++i)
    best = std::min(best,
                    LatticeDistance(crystal, x - copies(i, 0), y - copies(i, 1), z - copies(i, 2)));
  return best;
}

// Best one-to-one assignment (by permutations: at most 7 atoms of one
// element here) minimising the sum of squares; returns the distances.
std::vector<double> BestAssignment(const std::vector<std::vector<double>>& d) {
  const size_t n = d.size();
  std::vector<size_t> perm(n);
  std::iota(perm.begin(), perm.end(), 0);
  std::vector<size_t> best = perm;
  double bestSum = std::numeric_limits<double>::max();
  do {
    double sum = 0;
    for (size_t i = 0; i < n && sum < bestSum; ++i) sum += d[i][perm[i]] * d[i][perm[i]];
    if (sum < bestSum) {
      bestSum = sum;
      best = perm;
    }
  } while (std::next_permutation(perm.begin(), perm.end()));
  std::vector<double> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = d[i][best[i]];
  return out;
}

}  // namespace

MatchResult MatchToReference(const Crystal& crystal, const SolveProblem& problem) {
  const auto& ignored = problem.criterion.ignored;
  auto isIgnored = [&](const std::string& e) {
    return std::find(ignored.begin(), ignored.end(), e) != ignored.end();
  };
  // The model's atoms by element.
  std::map<std::string, std::vector<std::array<double, 3>>> model;
  const ScatteringComponentList& list = crystal.GetScatteringComponentList();
  for (long i = 0; i < list.GetNbComponent(); ++i) {
    const ScatteringComponent& c = list(i);
    const auto* pow = dynamic_cast<const ScatteringPowerAtom*>(c.mpScattPow);
    if (pow == nullptr || isIgnored(pow->GetSymbol())) continue;
    model[pow->GetSymbol()].push_back({c.mX, c.mY, c.mZ});
  }
  std::map<std::string, std::vector<const RefAtom*>> ref;
  for (const RefAtom& r : problem.reference)
    if (!isIgnored(r.element)) ref[r.element].push_back(&r);

  // Candidate operations: each shift, with and without inversion; for a
  // polar axis (hydrochlorothiazide: y) a fine scan of the shift along it.
  const bool polarY = problem.kind == SolveProblemKind::kHctz;
  std::vector<double> yShifts = {0};
  if (polarY)
    for (int k = 1; k < 200; ++k) yShifts.push_back(k / 200.0);

  MatchResult best;
  best.rms = std::numeric_limits<double>::max();
  for (int inv = 0; inv < (problem.inversion ? 2 : 1); ++inv)
    for (const auto& s : problem.shifts)
      for (double ys : yShifts) {
        const double sign = inv ? -1 : 1;
        std::vector<double> all;
        std::ostringstream detail;
        bool complete = true;
        double worstRatio = 0;
        for (const auto& [element, atoms] : model) {
          const auto& refs = ref[element];
          if (refs.size() != atoms.size()) {
            complete = false;
            break;
          }
          std::vector<std::vector<double>> d(atoms.size(), std::vector<double>(refs.size()));
          for (size_t i = 0; i < atoms.size(); ++i)
            for (size_t j = 0; j < refs.size(); ++j)
              d[i][j] = DistanceToOrbit(crystal, *refs[j], sign * atoms[i][0] + s[0],
                                        sign * atoms[i][1] + s[1] + ys, sign * atoms[i][2] + s[2]);
          const std::vector<double> dist = BestAssignment(d);
          const double worst = *std::max_element(dist.begin(), dist.end());
          detail << element << " " << worst << " ";
          all.insert(all.end(), dist.begin(), dist.end());
          for (const auto& [e, limit] : problem.criterion.perElement)
            if (e == element) worstRatio = std::max(worstRatio, worst / limit);
        }
        if (!complete || all.empty()) continue;
        double sum = 0;
        for (double v : all) sum += v * v;
        const double rms = std::sqrt(sum / static_cast<double>(all.size()));
        const double maxDist = *std::max_element(all.begin(), all.end());
        const bool ok = problem.criterion.rms ? rms <= problem.criterion.rmsMax &&
                                                    maxDist <= problem.criterion.maxDist
                                              : worstRatio <= 1;
        if ((ok && !best.success) || (ok == best.success && rms < best.rms)) {
          best.success = ok;
          best.rms = rms;
          best.maxDist = maxDist;
          best.detail = detail.str();
        }
      }
  return best;
}

}  // namespace DrelTest
