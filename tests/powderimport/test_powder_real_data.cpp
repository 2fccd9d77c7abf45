// Real patterns (PbSO4 X-ray and neutron, hydrochlorothiazide synchrotron)
// through the 2theta/intensity/sigma reader: count, range, step and the
// strongest point. Skipped when the shared data folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "diffraction/PowderDataReaders.h"

namespace {

struct RealCase {
  const char* file;
  int nbSkip;
  const char* message;
  const char* strongest;  // "<intensity> at <2theta>"
  const char* format;     // how the strongest point is written
};

TEST(PowderRealData, XyeFilesImportWithTheirKnownFigures) {
  const std::string dir = DREL_SHARED_DATA_DIR;
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no shared data at " << dir;
  const RealCase cases[] = {
      {"pbso4/pbso4_xray_cuka.xye", 2,
       "Imported powder pattern: 6001 points, 2theta= 10.000 -> 160.000, step= 0.025", "15702 at 29.650",
       "%.0f at %.3f"},
      {"pbso4/pbso4_neutron_d1a.xye", 2,
       "Imported powder pattern: 2919 points, 2theta= 10.000 -> 155.900, step= 0.050", "2459 at 54.95",
       "%.0f at %.2f"},
      {"hydrochlorothiazide/Tutorial_01.xye", 1,
       "Imported powder pattern: 9751 points, 2theta=  5.000 ->  44.000, step= 0.004", "9703.87 at 15.268",
       "%.2f at %.3f"},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream f(dir + "/" + c.file, std::ios::binary);
    if (!f.is_open()) GTEST_SKIP() << "missing " << c.file;
    const Varnex::PowderData d =
        Varnex::ReadPowderData(Varnex::PowderDataFormat::TwoThetaObsSigma, f, c.file, c.nbSkip);
    EXPECT_EQ(d.ImportMessage(), c.message);
    ASSERT_EQ(d.sigma.size(), d.obs.size());
    const long i = std::max_element(d.obs.begin(), d.obs.end()) - d.obs.begin();
    char text[64];
    std::snprintf(text, sizeof text, c.format, d.obs[i],
                  (d.twoThetaMin + static_cast<double>(i) * d.twoThetaStep) * 57.29577951308232);
    EXPECT_STREQ(text, c.strongest);
  }
}

}  // namespace
