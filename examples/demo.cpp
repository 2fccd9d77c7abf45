// Demonstration of the library so far: the lattice matrices of a triclinic
// cell, the reflections it gives sorted by sin(theta)/lambda, and a random
// tweak of the cell tracked by a change clock.
#include <cmath>
#include <iostream>

#include "core/Chronometer.h"
#include "core/NuvStreamFormat.h"
#include "core/Random.h"
#include "core/RefParType.h"
#include "core/Trace.h"
#include "core/VeskVector.h"

using namespace Varnex;

namespace {

// Fractional -> orthonormal coordinates (a along x, b in the xy plane).
VeskMatrix<float> Orthogonalisation(const VeskVector<float>& cell) {
  const double a = cell(0), b = cell(1), c = cell(2);
  const double ca = std::cos(cell(3)), cb = std::cos(cell(4)), cg = std::cos(cell(5));
  const double sg = std::sin(cell(5));
  const double v = std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  VeskMatrix<float> m(3, 3);
  m = static_cast<float>(a), static_cast<float>(b * cg), static_cast<float>(c * cb),
  0.f, static_cast<float>(b * sg), static_cast<float>(c * (ca - cb * cg) / sg),
  0.f, 0.f, static_cast<float>(c * v / sg);
  return m;
}

}  // namespace

int main() {
  InitDebugLevels();
  Chronometer timer;
  const double deg = M_PI / 180.0;

  VeskVector<float> cell(6);
  cell(0) = 5.1f, cell(1) = 7.3f, cell(2) = 9.8f;
  cell(3) = static_cast<float>(81.0 * deg);
  cell(4) = static_cast<float>(97.5 * deg);
  cell(5) = static_cast<float>(104.2 * deg);
  RefinableObjClock latticeClock, matricesClock;
  latticeClock.Click();

  VeskMatrix<float> orth = Orthogonalisation(cell);
  VeskMatrix<float> fract = InvertMatrix(orth);
  matricesClock.Click();
  std::cout << "Triclinic cell a=5.1 b=7.3 c=9.8 alpha=81 beta=97.5 gamma=104.2" << std::endl
            << "Orthogonalisation matrix:" << std::endl
            << orth << "Its inverse (orthonormal -> fractional):" << std::endl
            << fract << "Product (should be the identity):" << std::endl
            << product(orth, fract);

  // sin(theta)/lambda = |B h| / 2 with B the transpose of the inverse.
  const long n = 3 * 3 * 3 - 1;
  VeskVector<float> h(n), k(n), l(n), stol(n), d(n);
  long r = 0;
  for (int ih = 0; ih < 3; ++ih)
    for (int ik = -1; ik < 2; ++ik)
      for (int il = -1; il < 2; ++il) {
        if (ih == 0 && ik == 0 && il == 0) continue;
        double s2 = 0;
        for (int j = 0; j < 3; ++j) {
          const double x = fract(0, j) * ih + fract(1, j) * ik + fract(2, j) * il;
          s2 += x * x;
        }
        h(r) = ih, k(r) = ik, l(r) = il;
        stol(r) = static_cast<float>(std::sqrt(s2) / 2);
        d(r) = 1 / (2 * stol(r));
        ++r;
      }
  const VeskVector<long> order = SortIndex(stol);
  const long shown = 10;
  VeskVector<float> hs(shown), ks(shown), ls(shown), ss(shown), ds(shown);
  for (long i = 0; i < shown; ++i) {
    const long j = order(i);
    hs(i) = h(j), ks(i) = k(j), ls(i) = l(j), ss(i) = stol(j), ds(i) = d(j);
  }
  std::cout << "The " << shown << " lowest-angle reflections (h k l, sin(theta)/lambda, d):"
            << std::endl
            << FormatVertVectorHKLFloats<float>({&hs, &ks, &ls, &ss, &ds}, 10, 4);

  // A random move of the a axis (as the optimiser does), seeded from the
  // clock or from DREL_SEED.
  SeedRandomOnce();
  const float step = 0.05f;
  cell(0) += (VeskRand() / static_cast<float>(VeskRandMax) - 0.5f) * 2 * step;
  latticeClock.Click();
  std::cout << "After a random move, a = " << FormatFloat(cell(0), 8, 4) << std::endl;
  if (matricesClock < latticeClock) {
    orth = Orthogonalisation(cell);
    fract = InvertMatrix(orth);
    matricesClock.Click();
    std::cout << "The lattice changed, so the matrices were rebuilt:" << std::endl << orth;
  }
  std::cout << "Parameter kinds start at \"" << GetRefParTypeVarnex()->GetName() << "\""
            << std::endl;
  std::cout << "Drel demo finished in " << FormatFloat(timer.ElapsedSeconds(), 6, 3) << "s"
            << std::endl;
  return 0;
}
