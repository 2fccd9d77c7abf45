// Real patterns (PbSO4 X-ray and neutron, hydrochlorothiazide synchrotron)
// imported as 2theta/intensity/sigma lists: count, range, step, the
// strongest point and the weights. Skipped when the shared data folder is
// absent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/VarnexException.h"
#include "diffraction/PowderPattern.h"

namespace {

std::string gMessage;
void KeepMessage(const std::string& text) { gMessage = text; }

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
      // As the panel imports them, with no line to skip: the comments and
      // the wavelength line are passed over.
      {"pbso4/pbso4_xray_cuka.xye", 0,
       "Imported powder pattern: 6001 points, 2theta= 10.000 -> 160.000, step= 0.025", "15702 at 29.650",
       "%.0f at %.3f"},
      {"hydrochlorothiazide/Tutorial_01.xye", 0,
       "Imported powder pattern: 9751 points, 2theta=  5.000 ->  44.000, step= 0.004, 1 header line skipped",
       "9703.87 at 15.268", "%.2f at %.3f"},
  };
  const Varnex::InformUserFunction old = Varnex::InformUserHook.exchange(KeepMessage);
  for (const RealCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir + "/" + c.file;
    if (!std::filesystem::is_regular_file(path)) {
      ADD_FAILURE() << "missing " << path;
      continue;
    }
    Varnex::PowderPattern p;
    p.ImportPowderPattern2ThetaObsSigma(path, c.nbSkip);
    EXPECT_EQ(gMessage, c.message);
    const Varnex::VeskVector<float>& obs = p.GetPowderPatternObs();
    const Varnex::VeskVector<float>& w = p.GetPowderPatternWeight();
    ASSERT_EQ(obs.size(), static_cast<long>(p.GetNbPoints()));
    ASSERT_EQ(w.size(), obs.size());
    long best = 0;
    for (long i = 0; i < obs.size(); ++i) {
      if (obs(i) > obs(best)) best = i;
      EXPECT_TRUE(w(i) > 0 && std::isfinite(w(i))) << i;
    }
    char text[64];
    std::snprintf(text, sizeof text, c.format, obs(best),
                  (p.Get2ThetaMin() + static_cast<double>(best) * p.Get2ThetaStep()) * 57.29577951308232);
    EXPECT_STREQ(text, c.strongest);
  }
  Varnex::InformUserHook = old;
}

}  // namespace
