#ifndef DREL_TESTS_POWDERIMPORT_POWDER_IMPORT_SUPPORT_H
#define DREL_TESTS_POWDERIMPORT_POWDER_IMPORT_SUPPORT_H
// The importer of PowderPattern that reads the given format, for tests and
// the fuzz entry that go through every format.
#include <string>

#include "diffraction/PowderDataReaders.h"
#include "diffraction/PowderPattern.h"

namespace DrelTest {

// nbSkip reaches only the two 2theta-list importers.
inline void ImportPowderFile(Varnex::PowderPattern& p, Varnex::PowderDataFormat format, const std::string& file,
                             int nbSkip = 0) {
  using F = Varnex::PowderDataFormat;
  switch (format) {
    case F::Fullprof: return p.ImportPowderPatternFullprof(file);
    case F::PSI_DMC: return p.ImportPowderPatternPSI_DMC(file);
    case F::ILL_D1AD2B: return p.ImportPowderPatternILL_D1AD2B(file);
    case F::Xdd: return p.ImportPowderPatternXdd(file);
    case F::SietronicsCPI: return p.ImportPowderPatternSietronicsCPI(file);
    case F::TwoThetaObsSigma: return p.ImportPowderPattern2ThetaObsSigma(file, nbSkip);
    case F::TwoThetaObs: return p.ImportPowderPattern2ThetaObs(file, nbSkip);
    case F::MultiDetectorLLBG42: return p.ImportPowderPatternMultiDetectorLLBG42(file);
    case F::Fullprof4: return p.ImportPowderPatternFullprof4(file);
  }
}

}  // namespace DrelTest

#endif
