// Writes the shipped example: the powder pattern of monoclinic zirconia
// simulated by the library itself, with counting noise, and the problem
// that the batch run solves.
//
//   make_zro2_example <folder>
//
// writes into <folder>:
//   zro2.xml             crystal (atoms at a wrong start), powder pattern with
//                        its background and crystal phase, and the
//                        optimisation object; `Drel --nogui -i zro2.xml`
//   zro2.xy              the pattern as "2theta Iobs sigma" lines
//                        (importable as a 2theta, intensity, sigma list)
//   zro2-background.txt  the background points as "2theta intensity" pairs
//                        (the interpolated background's user file)
// The noise comes from a fixed seed, so the files are the same on every run.
#include <cmath>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <random>
#include <string>

#include "app/DrelApp.h"
#include "core/Trace.h"
#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "io/XMLVeskFile.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "optim/GlobalOptimObj.h"
#include "zro2_structure.h"

using namespace Varnex;
using namespace DrelExample;

namespace {

constexpr double kDeg = 0.017453292519943295;

// A smooth background, as an air-scatter and amorphous hump would give.
constexpr int kNbBackground = 9;
constexpr float kBackground2Theta[kNbBackground] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
constexpr float kBackgroundCounts[kNbBackground] = {420, 300, 250, 230, 215, 205, 200, 195, 190};

// Counts at the strongest peak.
constexpr double kPeakCounts = 20000;

// Where the atoms start in the shipped problem: nowhere near the answer.
constexpr float kStart[3][3] = {{0.5f, 0.5f, 0.5f}, {0.1f, 0.1f, 0.9f}, {0.8f, 0.6f, 0.3f}};

// Gaussian counting noise of a count n (sigma sqrt(n)), from a generator
// whose sequence is fixed by the standard; Box-Muller keeps the deviates
// the same with every C++ library.
class CountingNoise {
 public:
  double Noisy(double n) {
    const double u1 = (static_cast<double>(mEngine()) + 1.0) / 4294967296.0;
    const double u2 = static_cast<double>(mEngine()) / 4294967296.0;
    const double g = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.141592653589793 * u2);
    return n + g * std::sqrt(n);
  }

 private:
  std::mt19937 mEngine{20031112u};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_zro2_example <folder>" << std::endl;
    return 1;
  }
  const std::string folder = argv[1];
  InitDebugLevels();

  auto* crystal = new Crystal(kA, kB, kC, static_cast<float>(90 * kDeg),
                              static_cast<float>(kBetaDegrees * kDeg), static_cast<float>(90 * kDeg),
                              kSpaceGroup);
  crystal->SetName(kCrystalName);
  ScatteringPowerAtom* zr = new ScatteringPowerAtom("Zr", "Zr", kSites[0].biso);
  ScatteringPowerAtom* o = new ScatteringPowerAtom("O", "O", kSites[1].biso);
  crystal->AddScatteringPower(zr);
  crystal->AddScatteringPower(o);
  Atom* atoms[3];
  for (int i = 0; i < 3; ++i) {
    const Site& s = kSites[i];
    atoms[i] = new Atom(s.x, s.y, s.z, s.name, i == 0 ? zr : o);
    crystal->AddScatterer(atoms[i]);
  }

  auto* pattern = new PowderPattern;
  pattern->SetName("ZrO2 Cu Ka1");
  pattern->SetWavelength(kWavelength);
  pattern->Set2ThetaGrid(static_cast<float>(k2ThetaMinDegrees * kDeg),
                         static_cast<float>(k2ThetaStepDegrees * kDeg), kNbPoint);
  VeskVector<float> flat(static_cast<long>(kNbPoint));
  flat = 1.0f;
  pattern->SetPowderPatternObs(flat);

  auto* background = new PowderPatternBackground;
  background->SetName("ZrO2 background");
  VeskVector<float> bt(kNbBackground), bi(kNbBackground);
  for (int k = 0; k < kNbBackground; ++k) {
    bt(k) = static_cast<float>(kBackground2Theta[k] * kDeg);
    bi(k) = kBackgroundCounts[k];
  }
  background->SetInterpPoints(bt, bi);
  pattern->AddPowderPatternComponent(*background);

  auto* phase = new PowderPatternDiffraction;
  phase->SetName("ZrO2 phase");
  phase->SetCrystal(*crystal);
  // Peaks 0.08 degrees wide (FWHM), as a laboratory diffractometer gives.
  phase->GetPar("W")->SetValue(static_cast<float>(std::pow(0.08 * kDeg, 2)));
  pattern->AddPowderPatternComponent(*phase);
  pattern->Prepare();

  // The crystal's pattern alone, scaled to the chosen peak height, on the
  // background, with counting noise.
  const VeskVector<float>& crystalPattern = phase->GetPowderPatternCalc();
  const VeskVector<float>& backgroundPattern = background->GetPowderPatternCalc();
  float highest = 0;
  for (long i = 0; i < crystalPattern.size(); ++i) highest = std::max(highest, crystalPattern(i));
  const double scale = kPeakCounts / highest;
  CountingNoise noise;
  VeskVector<float> obs(static_cast<long>(kNbPoint));
  for (long i = 0; i < obs.size(); ++i) {
    const double n = backgroundPattern(i) + scale * crystalPattern(i);
    obs(i) = static_cast<float>(std::round(std::max(1.0, noise.Noisy(n))));
  }
  pattern->SetPowderPatternObs(obs);

  {
    std::ofstream xy(folder + "/zro2.xy");
    xy << std::fixed;
    for (long i = 0; i < obs.size(); ++i)
      xy << std::setprecision(2) << k2ThetaMinDegrees + i * k2ThetaStepDegrees << " "
         << std::setprecision(0) << obs(i) << " " << std::setprecision(2) << std::sqrt(obs(i)) << "\n";
    std::ofstream bg(folder + "/zro2-background.txt");
    for (int k = 0; k < kNbBackground; ++k) bg << kBackground2Theta[k] << " " << kBackgroundCounts[k] << "\n";
    if (!xy || !bg) {
      std::cerr << "make_zro2_example: cannot write into " << folder << std::endl;
      return 2;
    }
  }

  // The problem: the atoms start elsewhere; parallel tempering moves them
  // against the pattern.
  for (int i = 0; i < 3; ++i) {
    atoms[i]->SetX(kStart[i][0]);
    atoms[i]->SetY(kStart[i][1]);
    atoms[i]->SetZ(kStart[i][2]);
  }
  auto* search = new MonteCarloObj("ZrO2 search");
  search->AddRefinableObj(*crystal);
  search->AddRefinableObj(*pattern);
  search->GetAlgorithmOption().SetChoice(1);
  const std::string problem = folder + "/zro2.xml";
  if (!XMLVeskFileSaveGlobal(problem)) return 2;
  // What the batch run will read must read back, in a memory without the
  // objects it names.
  DeleteAllObjects();
  try {
    XMLVeskFileLoadAllObject(problem);
    DeleteAllObjects();
  } catch (const std::exception& e) {
    std::cerr << "make_zro2_example: " << problem << " does not read back: " << e.what() << std::endl;
    return 2;
  }
  std::cout << "wrote zro2.xml, zro2.xy and zro2-background.txt into " << folder << std::endl;
  return 0;
}
