#ifndef DREL_TESTS_SUPPORT_HCTZ_POWDER_H
#define DREL_TESTS_SUPPORT_HCTZ_POWDER_H
// Hydrochlorothiazide (C7H8ClN3O4S2, 25 atoms, P 1 21 1) against its
// synchrotron powder pattern (lambda 1.1294 A, 5 to 44 degrees in steps of
// 0.004 degrees, 9751 points), read from the shared data folder: the
// molecule's CSD coordinates (mol2) placed in the powder cell of the
// indexing (9.938, 8.498, 7.317 A, beta 111.19 degrees; the mol2 cell has a
// and c swapped), a linear background through the lowest counts and a
// pseudo-Voigt phase of the pattern's peak width, scored on whole profiles. Shared by the powder tests and the benchmark.
#include <memory>
#include <string>
#include <vector>

#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "model/Atom.h"
#include "model/Crystal.h"

namespace DrelTest {

struct Mol2Atom {
  std::string name, element;
  double x, y, z;  // Cartesian, A
};

// The ATOM block of a Tripos mol2 file; the element is the type's part
// before '.'. Empty when the file cannot be read.
std::vector<Mol2Atom> ReadMol2Atoms(const std::string& path);

struct HctzPowder {
  Varnex::Crystal* crystal = nullptr;
  Varnex::PowderPattern* pattern = nullptr;
  Varnex::PowderPatternDiffraction* phase = nullptr;
  Varnex::PowderPatternBackground* background = nullptr;
  std::vector<Varnex::Atom*> atoms;  // in mol2 order
  HctzPowder() = default;
  HctzPowder(const HctzPowder&) = delete;
  HctzPowder& operator=(const HctzPowder&) = delete;
  ~HctzPowder();
  // Moves every atom to a fixed place scattered through the cell, far from
  // the known structure: a model that must fit the pattern far worse.
  void ScatterAtoms();
};

// Null when the files are not in dataDir (a plain clone has no data).
std::unique_ptr<HctzPowder> LoadHctzPowder(const std::string& dataDir);

}  // namespace DrelTest

#endif
