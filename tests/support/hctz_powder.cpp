/*
 * Builds a crystal and its powder pattern from two data files, ready to be scored. LoadHctzPowder
 * takes the atoms from ReadMol2Atoms, turns their Cartesian coordinates into cell fractions, then
 * gives the pattern its observed counts, background and diffraction phase before calling Prepare.
 * The returned struct deletes the crystal and pattern, and keeps plain pointers to the atoms so
 * that ScatterAtoms can move them later.
 */
#include "support/hctz_powder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "model/ScatteringPower.h"

namespace DrelTest {

using namespace Varnex;

namespace {
constexpr double kDeg = 0.017453292519943295;
}  // namespace

std::vector<Mol2Atom> ReadMol2Atoms(const std::string& path) {
  std::ifstream in(path);
  std::vector<Mol2Atom> atoms;
  std::string line;
  bool inAtoms = false;
  while (std::getline(in, line)) {
    if (line.rfind("@<TRIPOS>", 0) == 0) {
      // Each section header sets the flag afresh, so the next section after ATOM ends the block.
      inAtoms = line.rfind("@<TRIPOS>ATOM", 0) == 0;
      continue;
    }
    if (!inAtoms) continue;
    std::istringstream s(line);
    int id;
    Mol2Atom a;
    std::string type;
    if (!(s >> id >> a.name >> a.x >> a.y >> a.z >> type)) continue;
    // "C.ar" gives "C"; for a type without a dot, find returns npos and the whole type is kept.
    a.element = type.substr(0, type.find('.'));
    atoms.push_back(a);
  }
  return atoms;
}

HctzPowder::~HctzPowder() {
  // The pattern goes first because its phase refers to the crystal.
  delete pattern;
  delete crystal;
}

void HctzPowder::ScatterAtoms() {
  for (size_t k = 0; k < atoms.size(); ++k) {
    Atom* a = atoms[k];
    // The places depend on the index alone, so each run gives the same model: atom 3 gets x = 1.11
    // + 0.11 = 1.22, wrapped to 0.22.
    a->SetX(std::fmod(0.37f * k + 0.11f, 1.0f));
    a->SetY(std::fmod(0.53f * k + 0.07f, 1.0f));
    a->SetZ(std::fmod(0.71f * k + 0.29f, 1.0f));
  }
}

std::unique_ptr<HctzPowder> LoadHctzPowder(const std::string& dataDir) {
  const std::string folder = dataDir + "/hydrochlorothiazide/";
  const std::vector<Mol2Atom> mol = ReadMol2Atoms(folder + "Tutorial_01.mol2");
  std::ifstream xye(folder + "Tutorial_01.xye");
  if (mol.size() != 25 || !xye) return nullptr;

  auto p = std::make_unique<HctzPowder>();
  // mol2 cell 7.419 8.521 10.003, beta 111.72: a along x, b along y, c in
  // the xz plane. The powder cell swaps a and c (the mirror image, which
  // gives the same powder pattern).
  const double ma = 7.419, mb = 8.521, mc = 10.003, mbeta = 111.72 * kDeg;
  p->crystal = new Crystal(9.93817f, 8.49777f, 7.31696f, static_cast<float>(90 * kDeg),
                           static_cast<float>(111.1893 * kDeg), static_cast<float>(90 * kDeg), "P 1 21 1");
  p->crystal->SetName("hydrochlorothiazide");
  std::map<std::string, ScatteringPower*> powers;
  for (const Mol2Atom& a : mol) {
    // A reference into the map: a new element starts as null and the assignment below fills its
    // entry, so atoms of one element share one scattering power.
    ScatteringPower*& pow = powers[a.element];
    if (pow == nullptr) {
      pow = new ScatteringPowerAtom(a.element, a.element, a.element == "H" ? 4.0f : 3.0f);
      p->crystal->AddScatteringPower(pow);
    }
    // Only c has a z component, so w comes first and its share of x is then removed to find u.
    // With c sin(beta) about 9.293, z = 4.646 gives w = 0.5, and c cos(beta) w = -1.85 is
    // subtracted from x.
    const double w = a.z / (mc * std::sin(mbeta));
    const double v = a.y / mb;
    const double u = (a.x - mc * std::cos(mbeta) * w) / ma;
    auto* atom = new Atom(static_cast<float>(w), static_cast<float>(v), static_cast<float>(u), a.name, pow);
    p->crystal->AddScatterer(atom);
    p->atoms.push_back(atom);
  }

  float lambda;
  // The file starts with the wavelength alone; rows of three numbers follow, of which the third is
  // read but not kept.
  xye >> lambda;
  std::vector<float> tt, obs;
  float t, y, s;
  while (xye >> t >> y >> s) {
    tt.push_back(t);
    obs.push_back(y);
  }
  const long n = static_cast<long>(obs.size());
  p->pattern = new PowderPattern;
  p->pattern->SetName("hydrochlorothiazide pattern");
  p->pattern->SetWavelength(lambda);
  // n points span n - 1 steps: (44 - 5) / 9750 = 0.004 degrees.
  const double step = (tt.back() - tt.front()) / (n - 1);
  p->pattern->Set2ThetaGrid(static_cast<float>(tt.front() * kDeg), static_cast<float>(step * kDeg),
                            static_cast<unsigned long>(n));
  VeskVector<float> o(n);
  for (long i = 0; i < n; ++i) o(i) = obs[i];
  p->pattern->SetPowderPatternObs(o);
  p->pattern->GetOption(0).SetChoice(1);  // whole profiles
  p->pattern->GetPar("2Theta0")->SetValue(static_cast<float>(-0.0033 * kDeg));  // the indexing's zero

  // Background through the lowest count of each of 40 windows.
  const long nbWindow = 40, win = n / nbWindow;
  VeskVector<float> bt(nbWindow), bi(nbWindow);
  for (long k = 0; k < nbWindow; ++k) {
    // The last window also takes the remainder: 9751 points give win = 243, so window 39 runs from
    // 9477 to 9751 and holds 274 points.
    const long first = k * win, last = k == nbWindow - 1 ? n : first + win;
    const long lowest = std::min_element(obs.begin() + first, obs.begin() + last) - obs.begin();
    bt(k) = static_cast<float>(tt[lowest] * kDeg);
    bi(k) = obs[lowest];
  }
  p->background = new PowderPatternBackground;
  p->background->SetName("background");
  p->background->SetInterpPoints(bt, bi);
  p->pattern->AddPowderPatternComponent(*p->background);

  p->phase = new PowderPatternDiffraction;
  p->phase->SetName("hctz");
  p->phase->SetCrystal(*p->crystal);
  // The observed peaks are about 0.025 degrees wide.
  p->phase->GetPar("W")->SetValue(static_cast<float>(std::pow(0.025 * kDeg, 2)));
  p->pattern->AddPowderPatternComponent(*p->phase);
  p->pattern->Prepare();
  return p;
}

}  // namespace DrelTest
