// Single-crystal data set: imports and their weights, rejected files,
// agreement factors, scale fits, twinning groups, simulation, export,
// registration.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/VarnexException.h"
#include "diffraction/DiffractionDataSingleCrystal.h"
#include "diffraction/DiffractionParTypes.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "support/capture.h"

using namespace Varnex;

namespace {

// A folder of its own for the files a test writes; removed afterwards.
class Folder {
 public:
  Folder() {
    // mkdtemp overwrites the trailing XXXXXX inside this string, so the pattern has to be a
    // writable buffer of its own and not a literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "drel-sx-XXXXXX").string();
    // A null result leaves mPath empty; otherwise the rewritten pattern is the name of a folder
    // that now exists.
    mPath = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~Folder() {
    std::error_code ec;
    // The overload with an error code reports a failed removal through ec instead of throwing,
    // since an exception leaving a destructor would end the test program.
    std::filesystem::remove_all(mPath, ec);
  }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = mPath + "/" + name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and can be read as soon as the path is returned. An existing file of that name is truncated,
    // which lets the loops below reuse one name.
    std::ofstream(path) << text;
    return path;
  }
  // Builds the name without creating the file, which is how a test gets a path that does not
  // exist.
  std::string Path(const std::string& name) const { return mPath + "/" + name; }

 private:
  std::string mPath;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  // Copies the stream buffer whole, line ends included, so that exact comparisons are possible. A
  // file that cannot be opened gives an empty string.
  text << in.rdbuf();
  return text.str();
}

// An orthorhombic P1 cell with two atoms, so that every reflection has its
// own |F|.
struct Model {
  Model() : crystal(5, 6, 7, "P1") {
    // The atoms refer to the scattering powers by pointer, so these are created and added first.
    fe = new ScatteringPowerAtom("Fe", "Fe", 0.4f);
    o = new ScatteringPowerAtom("O", "O", 0.8f);
    crystal.AddScatteringPower(fe);
    crystal.AddScatteringPower(o);
    // Kept as a member so that a test can move this one atom after the crystal has been built.
    iron = new Atom(0.1f, 0.2f, 0.3f, "Fe1", fe);
    crystal.AddScatterer(iron);
    crystal.AddScatterer(new Atom(0.35f, 0.15f, 0.6f, "O1", o));
  }
  Crystal crystal;
  ScatteringPowerAtom* fe;
  ScatteringPowerAtom* o;
  Atom* iron;
};

// A data set on the crystal, its construction line kept out of the output.
std::unique_ptr<DiffractionDataSingleCrystal> NewData(Crystal& crystal) {
  // The return value is constructed before this local is destroyed, so the constructor's output
  // still falls inside the capture.
  DrelTest::CoutCapture quiet;
  return std::make_unique<DiffractionDataSingleCrystal>(crystal);
}

VeskVector<long> Longs(const std::vector<long>& v) {
  VeskVector<long> r(static_cast<long>(v.size()));
  for (long i = 0; i < r.size(); ++i) r(i) = v[i];
  return r;
}
VeskVector<float> Floats(const std::vector<float>& v) {
  VeskVector<float> r(static_cast<long>(v.size()));
  for (long i = 0; i < r.size(); ++i) r(i) = v[i];
  return r;
}

// Observed data for the given reflections: obs(i) from |F|^2 of reflection i.
template <class F>
void SetObserved(DiffractionDataSingleCrystal& data, const std::vector<long>& h,
                 const std::vector<long>& k, const std::vector<long>& l,
                 const std::vector<float>& sigma, F obsFromFsq) {
  DrelTest::CoutCapture quiet;
  // The first call only puts the reflections in place, with the sigmas standing in for
  // intensities. |F|^2 can then be calculated for them, turned into observed values and loaded by
  // the second call.
  data.SetHklIobs(Longs(h), Longs(k), Longs(l), Floats(sigma), Floats(sigma));
  const VeskVector<float> fsq = data.GetFhklCalcSq();
  std::vector<float> obs;
  // The index follows the order in which the data set returns |F|^2, while h, k and l are passed
  // again in the caller's order. Tests that compare values by index therefore list their
  // reflections in ascending sin(theta)/lambda.
  for (long i = 0; i < fsq.size(); ++i) obs.push_back(obsFromFsq(i, fsq(i)));
  data.SetHklIobs(Longs(h), Longs(k), Longs(l), Floats(obs), Floats(sigma));
}

}  // namespace

TEST(DiffractionDataSingleCrystal, NewDataSetIsEmptyAndRegistered) {
  Model m;
  // The registries are global and may already hold other objects, so the test compares against
  // these starting counts and not against fixed numbers.
  const int nbData = gDiffractionDataSingleCrystalRegistry.GetNb();
  const int nbTop = gGlobalTopRefinableObjRegistry.GetNb();
  // NewData would swallow the construction message, so the object is built here under a capture
  // that can be searched.
  DrelTest::CoutCapture out;
  auto data = std::make_unique<DiffractionDataSingleCrystal>(m.crystal);
  EXPECT_NE(out.str().find("DiffractionDataSingleCrystal::InitRefParList():no parameters !"),
            std::string::npos);
  EXPECT_EQ(gDiffractionDataSingleCrystalRegistry.GetNb(), nbData + 1);
  EXPECT_EQ(gGlobalTopRefinableObjRegistry.GetNb(), nbTop + 1);
  EXPECT_EQ(data->GetClassName(), "DiffractionDataSingleCrystal");
  EXPECT_EQ(data->GetCrystal(), &m.crystal);
  EXPECT_EQ(data->GetRadiation().GetRadiationType(), 1);
  EXPECT_FLOAT_EQ(data->GetRadiation().GetWavelength()(0), 1.f);
  EXPECT_EQ(data->R(), 0.f);
  EXPECT_EQ(data->Rw(), 0.f);
  EXPECT_EQ(data->Chi2(), 0.f);
  // With no reflections there is nothing to fit, and the scale has to stay at 1 instead of
  // becoming 0/0.
  data->FitScaleFactorForRw();
  EXPECT_EQ(data->GetScaleFactor(), 1.f);
  ASSERT_EQ(data->GetNbOption(), 1);
  EXPECT_EQ(data->GetOption(0).GetName(), "Twinning correction");
  EXPECT_EQ(data->GetOption(0).GetChoiceName(1), "Sum metrically equivalent reflections");
  EXPECT_THROW(data->SetUseOnlyLowAngleData(true), VarnexException);

  // A copy: its own registrations and option, the source's data.
  SetObserved(*data, {1, 0}, {0, 1}, {0, 0}, {1, 1}, [](long, float f) { return 2 * f; });
  data->GetOption(0).SetChoice(1);
  // The capture still holds the construction line of the source; without clearing it the search
  // below would find that line and not one printed by the copy.
  out.clear();
  std::unique_ptr<DiffractionDataSingleCrystal> copy(data->CreateCopy());
  EXPECT_EQ(out.str().find("InitRefParList"), std::string::npos);
  EXPECT_EQ(gDiffractionDataSingleCrystalRegistry.GetNb(), nbData + 2);
  EXPECT_EQ(copy->GetOption(0).GetChoice(), 1);
  // The choice is carried over but the option is a separate object, so changing it in the copy
  // cannot switch the source.
  EXPECT_NE(&copy->GetOption(0), &data->GetOption(0));
  ASSERT_EQ(copy->GetIobs().size(), 2);
  EXPECT_FLOAT_EQ(copy->GetIobs()(1), data->GetIobs()(1));
  copy.reset();
  data.reset();
  // Both destructors must have deregistered their object, or the global registries would keep
  // pointers to destroyed data sets.
  EXPECT_EQ(gDiffractionDataSingleCrystalRegistry.GetNb(), nbData);
  EXPECT_EQ(gGlobalTopRefinableObjRegistry.GetNb(), nbTop);
}

TEST(DiffractionDataSingleCrystal, ImportsGiveTheWeightsOfTheirFormat) {
  Model m;
  Folder dir;
  // A header line far longer than a data row must still count as one line when header lines are
  // skipped.
  const std::string longHeader(200, '#');
  // (1,0,0), (1,1,0), (1,1,1) are in ascending sin(theta)/lambda in this cell.
  struct Case {
    const char* what;
    bool withSigma;
    std::string text;
    // The count passed to the import, not the number of reflections expected: it includes a 0 0 0
    // row that is dropped, and may exceed what the file holds (50 for a file of two rows).
    long nbRows;
    int header;
    std::vector<float> iobs, sigma, weight;
  };
  // Without sigmas the weight is 1/Iobs, and an Iobs of 0 or below gets 1 / (1e-6 x the largest
  // Iobs): for a largest value of 100 that is 1 / 0.0001 = 10000, although the sigma of -4 is 2.
  // With sigmas the weight is 1/sigma^2, and sigma 0 counts as 0.001 x the largest sigma: for 10
  // that is 0.01, again giving 10000.
  const Case cases[] = {
      {"Iobs 0, 500, 1000: threshold 0.001",
       false,
       "1 0 0 0\n1 1 0 500\n1 1 1 1000\n",
       3,
       0,
       {0, 500, 1000},
       {0, std::sqrt(500.f), std::sqrt(1000.f)},
       {1000, 0.002f, 0.001f}},
      {"negative Iobs: sigma from |Iobs|, weight from the threshold",
       false,
       "1 0 0 -4\n1 1 0 100\n",
       2,
       0,
       {-4, 100},
       {2, 10},
       {10000, 0.01f}},
      {"sigma 0, 1, 10 after two header lines: threshold 0.01",
       true,
       longHeader + "\nh k l I sigma\n1 0 0 5 0\n1 1 0 6 1\n1 1 1 7 10\n",
       3,
       2,
       {5, 6, 7},
       {0, 1, 10},
       {10000, 1, 0.01f}},
      {"rows in any order are sorted, 000 dropped, values follow",
       true,
       "1 1 1 7 10\n0 0 0 9 9\n1 0 0 5 0\n1 1 0 6 1\n",
       4,
       0,
       {5, 6, 7},
       {0, 1, 10},
       {10000, 1, 0.01f}},
      {"a BOM, comments, a header and a batch column",
       true,
       "\xEF\xBB\xBF# reflections\ndata h k l I sigma batch\n1 1 1 7 10 1\n! batch 2\n1 0 0 5 0 2\n1 1 0 6 1 2\n",
       3,
       0,
       {5, 6, 7},
       {0, 1, 10},
       {10000, 1, 0.01f}},
      {"a file shorter than the count gives its rows",
       false,
       "1 0 0 10\n1 1 0 20\n",
       50,
       0,
       {10, 20},
       {std::sqrt(10.f), std::sqrt(20.f)},
       {0.1f, 0.05f}},
  };
  for (const Case& c : cases) {
    // A new data set for each case, so that values left by the previous import cannot satisfy the
    // checks.
    auto data = NewData(m.crystal);
    const std::string file = dir.Write("in.hkl", c.text);
    DrelTest::CoutCapture out;
    if (c.withSigma)
      data->ImportHklIobsSigma(file, c.nbRows, c.header);
    else
      data->ImportHklIobs(file, c.nbRows, c.header);
    EXPECT_NE(out.str().find(c.withSigma ? "Imported HKLIobsSigma, with " : "Imported HKLIobs, with "),
              std::string::npos)
        << c.what;
    // Fatal on a mismatch, because the loop below indexes the data set's arrays by the expected
    // count.
    ASSERT_EQ(data->GetNbRefl(), static_cast<long>(c.iobs.size())) << c.what;
    EXPECT_TRUE(data->HasObservedData());
    for (size_t i = 0; i < c.iobs.size(); ++i) {
      EXPECT_FLOAT_EQ(data->GetIobs()(i), c.iobs[i]) << c.what << " " << i;
      EXPECT_FLOAT_EQ(data->GetSigma()(i), c.sigma[i]) << c.what << " " << i;
      // The tolerance is relative because the expected weights run from 0.001 to 10000.
      EXPECT_NEAR(data->GetWeight()(i), c.weight[i], 1e-5f * c.weight[i]) << c.what << " " << i;
    }
    // The first reflection is 1 0 0 in each case, including those whose file starts with 1 1 1, so
    // this also checks that the indices were sorted along with the values.
    EXPECT_FLOAT_EQ(data->GetH()(0), 1.f);
    EXPECT_FLOAT_EQ(data->GetK()(0), 0.f);
  }
}

TEST(DiffractionDataSingleCrystal, UnusableFilesAreRejectedAndChangeNothing) {
  Model m;
  Folder dir;
  auto data = NewData(m.crystal);
  {
    DrelTest::CoutCapture quiet;
    // This one good import is the state that the rejected files below must leave intact; sigma 2
    // on the second row gives the weight 0.25.
    data->ImportHklIobsSigma(dir.Write("good.hkl", "1 0 0 5 1\n1 1 0 6 2\n"), 2, 0);
  }
  struct Case {
    const char* what;
    bool withSigma;
    std::string text;  // empty: no such file
    long nbRows;
    const char* message;
  };
  // A short row is an error with its line number once a good row has been read, but when no row is
  // complete the message is that nothing could be read. The last two cases overflow a float, whose
  // limit is about 3.4e38: 1 / (1e-20)^2 is 1e40, and 1 / 2e-39 is 5e38.
  const Case cases[] = {
      {"missing file", false, "", 2, "Error opening file for input:"},
      {"every Iobs 0", false, "1 0 0 0\n1 1 0 0\n", 2, "every Iobs is 0 or negative"},
      {"every sigma 0", true, "1 0 0 3 0\n1 1 0 4 0\n", 2, "every sigma is 0 or negative"},
      {"text in a row", false, "1 0 0 3\n1 1 0 abc\n", 2, "line 2: the row holds 3 numbers where 4"},
      {"incomplete row", true, "1 0 0 3 1\n1 1 0\n", 2, "line 2: the row holds 3 numbers where 5"},
      {"a missing column in every row", true, "1 0 0 3\n1 1 0 4\n", 2, "no reflection could be read"},
      {"a non-integer index", true, "1 0 0 3 1\n1.5 1 0 4 1\n", 2, "line 2: the Miller index 1.5 is not an integer"},
      {"nan", true, "1 0 0 3 1\n1 1 0 nan 1\n", 2, "line 2: a value that is not a finite number"},
      {"a row after a word", true, "1 0 0 3 1\nEND\n1 1 0 4 1\n", 2, "line 3: a row after the line of text"},
      {"empty file", true, "\n\n", 2, "no reflection could be read"},
      {"index out of range", true, "1e6 0 0 3 1\n", 1, "outside -10000..10000"},
      {"count 0", true, "1 0 0 3 1\n", 0, "must be above 0"},
      {"only 0 0 0 rows", true, "0 0 0 133 2\n0 0 0 5 1\n", 2, "every row is 0 0 0"},
      {"sigmas too small", true, "1 0 0 3 1e-20\n1 1 0 4 1e-21\n", 2, "too small to give finite weights"},
      {"Iobs too small", false, "1 0 0 1e-39\n1 1 0 2e-39\n", 2, "too small to give finite weights"},
  };
  for (const Case& c : cases) {
    const std::string file = c.text.empty() ? dir.Path("absent.hkl") : dir.Write("bad.hkl", c.text);
    DrelTest::CoutCapture quiet;
    try {
      if (c.withSigma)
        data->ImportHklIobsSigma(file, c.nbRows, 0);
      else
        data->ImportHklIobs(file, c.nbRows, 0);
      // Not fatal, so the remaining checks and cases still run after a file was wrongly accepted.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const VarnexException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    // The data set is shared by the cases, so a rejected import that had already replaced the
    // indices, intensities, sigmas or weights would show up here.
    ASSERT_EQ(data->GetNbRefl(), 2) << c.what;
    EXPECT_FLOAT_EQ(data->GetIobs()(1), 6.f) << c.what;
    EXPECT_FLOAT_EQ(data->GetSigma()(1), 2.f) << c.what;
    EXPECT_FLOAT_EQ(data->GetWeight()(1), 0.25f) << c.what;
  }
  // Without a crystal nothing can be placed.
  std::unique_ptr<DiffractionDataSingleCrystal> bare;
  {
    DrelTest::CoutCapture quiet;
    // Assigned to a pointer declared outside the block, so that the object outlives the capture
    // and can be examined after the failed import.
    bare = std::make_unique<DiffractionDataSingleCrystal>();
    EXPECT_THROW(bare->ImportHklIobs(dir.Write("ok.hkl", "1 0 0 3\n"), 1, 0), VarnexException);
  }
  EXPECT_EQ(bare->GetNbRefl(), 0);
  EXPECT_FALSE(bare->HasObservedData());
}

TEST(DiffractionDataSingleCrystal, WeightsFromSigma) {
  Model m;
  auto data = NewData(m.crystal);
  SetObserved(*data, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {0.5f, 1, 10}, [](long, float f) { return f; });
  // The argument is relative to the largest sigma: 0.1 x 10 = 1. Sigma 0.5 lies below that and
  // gets weight 0, unlike in the imports, where a small sigma gets a large finite weight. Sigma 1,
  // exactly at the threshold, keeps its 1/sigma^2.
  data->SetWeightToInvSigmaSq(0.1f);  // threshold 1
  EXPECT_FLOAT_EQ(data->GetWeight()(0), 0.f);
  EXPECT_FLOAT_EQ(data->GetWeight()(1), 1.f);
  EXPECT_FLOAT_EQ(data->GetWeight()(2), 0.01f);
  data->SetSigmaToSqrtIobs();
  EXPECT_FLOAT_EQ(data->GetSigma()(2), std::sqrt(std::fabs(data->GetIobs()(2))));
}

TEST(DiffractionDataSingleCrystal, ScaleFitsAndAgreementFactors) {
  Model m;
  auto data = NewData(m.crystal);
  // Iobs half of |F|^2: the fitted scale halves.
  SetObserved(*data, {1, 1, 1, 2}, {0, 1, 1, 0}, {0, 0, 1, 1}, {1, 1, 1, 1},
              [](long, float f) { return f / 2; });
  // Weights still 0: chi-square 0, Rw 0/0 taken as 0.
  EXPECT_EQ(data->Chi2(), 0.f);
  EXPECT_EQ(data->Rw(), 0.f);
  // R takes no weights, so it already shows the factor of two between Iobs and |F|^2.
  EXPECT_GT(data->R(), 0.f);
  data->SetWeight(Floats({1, 2, 3, 4}));
  const float chi2 = data->Chi2();
  EXPECT_GT(chi2, 0.f);
  EXPECT_EQ(data->Chi2(), chi2);  // nothing changed: the same value
  data->SetWeight(Floats({2, 4, 6, 8}));
  // A chi-square remembered from the call before SetWeight would come back unchanged here instead
  // of doubled.
  EXPECT_FLOAT_EQ(data->Chi2(), 2 * chi2);  // weights count

  // A copy, because the fit in the next call rescales the data set's own Icalc and the old values
  // are needed for comparison.
  const VeskVector<float> icalc = data->GetIcalc();
  // This call fits the scale before it returns R, hence the scale of 0.5 and the halved Icalc
  // checked next.
  EXPECT_NEAR(data->GetBestRFactor(), 0.f, 1e-6);
  EXPECT_FLOAT_EQ(data->GetScaleFactor(), 0.5f);
  EXPECT_FLOAT_EQ(data->GetIcalc()(3), icalc(3) / 2);
  EXPECT_NEAR(data->Rw(), 0.f, 1e-6);
  // Chi-square has the size of squared intensities, so rounding leaves a remainder that grows with
  // them; the tolerance is tied to a calculated intensity for that reason.
  EXPECT_NEAR(data->Chi2(), 0.f, 1e-6f * icalc(0));

  // Observed values not proportional: the weighted least-squares scale.
  SetObserved(*data, {1, 1, 1, 2}, {0, 1, 1, 0}, {0, 0, 1, 1}, {1, 1, 1, 1},
              [](long i, float f) { return f * (1 + 0.1f * i); });
  const VeskVector<float> w = Floats({1, 0.5f, 2, 1});
  data->SetWeight(w);
  const VeskVector<float> calc = data->GetIcalc();
  const VeskVector<float>& obs = data->GetIobs();
  float num = 0, den = 0, r2 = 0, o2 = 0;
  for (long i = 0; i < 4; ++i) {
    // Minimising the sum of w (k calc - obs)^2 over k gives k = sum(w calc obs) / sum(w calc^2).
    num += w(i) * calc(i) * obs(i);
    den += w(i) * calc(i) * calc(i);
  }
  // Icalc already contains the current scale, so num / den is a correction to it and not the new
  // scale itself. The current value is read here because earlier fits may have changed it.
  const float scale = data->GetScaleFactor();
  data->FitScaleFactorForRw();
  EXPECT_NEAR(data->GetScaleFactor(), scale * num / den, 1e-5f);
  for (long i = 0; i < 4; ++i) {
    const float d = data->GetIcalc()(i) - obs(i);
    r2 += d * d;
    o2 += obs(i) * obs(i);
  }
  // R is unweighted even though the scale was fitted with weights: the root of the summed squared
  // differences over the summed squared observations.
  EXPECT_NEAR(data->R(), std::sqrt(r2 / o2), 1e-6);
}

TEST(DiffractionDataSingleCrystal, ScaleFitWithoutCalculatedIntensityChangesNothing) {
  Crystal empty(5, 6, 7, "P1");
  auto data = NewData(empty);
  SetObserved(*data, {1, 1}, {0, 1}, {0, 0}, {1, 1}, [](long i, float) { return 3.f + i; });
  data->SetWeight(Floats({1, 1}));
  // A crystal without scatterers gives zero intensities, so the denominator of both scale fits, a
  // sum over calc^2, is 0.
  EXPECT_EQ(data->GetIcalc()(1), 0.f);
  data->FitScaleFactorForRw();
  data->FitScaleFactorForR();
  EXPECT_EQ(data->GetScaleFactor(), 1.f);
  // With Icalc 0 the differences equal the observations, so numerator and denominator of R are the
  // same and R is 1.
  EXPECT_FLOAT_EQ(data->R(), 1.f);
  EXPECT_TRUE(std::isfinite(data->Chi2()));
}

TEST(DiffractionDataSingleCrystal, TwinningSumsMetricallyEquivalentReflections) {
  // sin(theta)/lambda 0.1, 0.10005, 0.10012 and 0.2: groups {0,1}, {2}, {3}
  // (the window is anchored at the group's first reflection).
  Crystal crystal(5.f, 1 / (2 * 0.10005f), 1 / (2 * 0.10012f), "P1");
  ScatteringPowerAtom* fe = new ScatteringPowerAtom("Fe", "Fe", 0.4f);
  crystal.AddScatteringPower(fe);
  crystal.AddScatterer(new Atom(0.1f, 0.2f, 0.3f, "Fe1", fe));
  auto data = NewData(crystal);
  SetObserved(*data, {1, 0, 0, 2}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 4},
              [](long i, float) { return 10.f * (i + 1); });
  const VeskVector<float>& s = data->GetSinThetaOverLambda();
  // The grouping depends on these spacings surviving float rounding. Reflection 2 lies 0.00007
  // from reflection 1 but 0.00012 from reflection 0, so comparing neighbours instead of the first
  // of the group could pull it in.
  ASSERT_NEAR(s(1), 0.10005f, 1e-6);
  ASSERT_NEAR(s(2), 0.10012f, 1e-6);
  data->SetWeightToInvSigmaSq(0.f);
  // Copied while the scale is still 1; the expected values below multiply these unscaled
  // intensities by the scale themselves.
  const VeskVector<float> icalc = data->GetIcalc();
  const float untwinned = data->Chi2();

  // Groups: calc sums, obs sums, weights 1 / sum sigma^2.
  auto expected = [&](int nbGroup, float& r, float& chi2) {
    const float calc[3] = {icalc(0) + icalc(1), icalc(2), icalc(3)};
    const float obs[3] = {30, 30, 40};
    // Variances add within a group: sigmas 1 and 2 give 1 + 4 = 5, while the single reflections
    // with sigmas 3 and 4 give 9 and 16.
    const float w[3] = {1 / 5.f, 1 / 9.f, 1 / 16.f};
    float num = 0, den = 0;
    chi2 = 0;
    for (int g = 0; g < nbGroup; ++g) {
      num += (calc[g] - obs[g]) * (calc[g] - obs[g]);
      den += obs[g] * obs[g];
      chi2 += w[g] * (calc[g] - obs[g]) * (calc[g] - obs[g]);
    }
    r = std::sqrt(num / den);
  };
  // Switching the option alone regroups.
  data->GetOption(0).SetChoice(1);
  float r, chi2;
  expected(3, r, chi2);
  EXPECT_NEAR(data->Chi2(), chi2, 1e-5f * chi2);
  // Guards against a chi-square kept from before the option changed, and against a setting where
  // twinning makes no difference.
  EXPECT_NE(data->Chi2(), untwinned);
  EXPECT_NEAR(data->R(), r, 1e-6f);

  // Fewer used reflections: the groups are rebuilt over those.
  data->SetMaxSinThetaOvLambda(0.15f);
  // The limit of 0.15 leaves out the reflection at 0.2, so the third group disappears and two
  // remain.
  expected(2, r, chi2);
  EXPECT_NEAR(data->Chi2(), chi2, 1e-5f * chi2);
  EXPECT_NEAR(data->R(), r, 1e-6f);

  // The scale fit scales the grouped sums too.
  data->FitScaleFactorForR();
  const float k = data->GetScaleFactor();
  const float c0 = k * (icalc(0) + icalc(1)), c1 = k * icalc(2);
  // The fit for R is unweighted: k = sum(calc obs) / sum(calc^2) over the groups. Dividing c0 and
  // c1 by k gives back their unscaled sums.
  EXPECT_NEAR(k, (c0 / k * 30 + c1 / k * 30) / ((c0 * c0 + c1 * c1) / (k * k)), 1e-5f);
  // 1800 is 30^2 + 30^2, the squared observed sums of the two groups still in use.
  EXPECT_NEAR(data->R(), std::sqrt(((c0 - 30) * (c0 - 30) + (c1 - 30) * (c1 - 30)) / 1800.f), 1e-5f);
}

TEST(DiffractionDataSingleCrystal, TwinnedGroupWithoutSigmaKeepsAFiniteWeight) {
  // A group whose sigmas are all 0 (observed 0 with sigma = sqrt(Iobs))
  // would weigh infinitely: its variance counts as (0.001 x the largest
  // sigma)^2, as for powder points.
  Crystal crystal(5.f, 6.f, 7.f, "P1");
  ScatteringPowerAtom* fe = new ScatteringPowerAtom("Fe", "Fe", 0.4f);
  crystal.AddScatteringPower(fe);
  crystal.AddScatterer(new Atom(0.1f, 0.2f, 0.3f, "Fe1", fe));
  auto data = NewData(crystal);
  SetObserved(*data, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 2, 4}, [](long i, float) { return 10.f * i; });
  data->SetWeightToInvSigmaSq(0.f);
  data->GetOption(0).SetChoice(1);
  const VeskVector<float> icalc = data->GetIcalc();
  const float chi2 = data->Chi2();
  // Stops before the comparison, which would say little about an infinite or undefined chi-square.
  ASSERT_TRUE(std::isfinite(chi2));
  // The three reflections have distinct sin(theta)/lambda: one group each,
  // the first (observed 0, sigma 0) weighted 1 / 0.004^2.
  const float expected = icalc(0) * icalc(0) / (0.004f * 0.004f) + (icalc(1) - 10) * (icalc(1) - 10) / 4 +
                         (icalc(2) - 20) * (icalc(2) - 20) / 16;
  // The first term is multiplied by 1 / 0.004^2 = 62500 and tends to dominate the sum, so a
  // relative tolerance still tests the replaced variance.
  EXPECT_NEAR(chi2, expected, 1e-4f * expected);
}

TEST(DiffractionDataSingleCrystal, SimulatedDataFitUntilAnAtomMoves) {
  Model m;
  auto data = NewData(m.crystal);
  {
    DrelTest::CoutCapture quiet;
    data->GenHKLFullSpace(0.6f, true);
  }
  const long n = data->GetNbRefl();
  ASSERT_GT(n, 20);
  ASSERT_EQ(data->GetIobs().size(), n);
  // Generating reflections also filled in simulated observations, 100 with weight 1, so the data
  // set can be used without an import.
  EXPECT_FLOAT_EQ(data->GetIobs()(n - 1), 100.f);
  EXPECT_FLOAT_EQ(data->GetWeight()(0), 1.f);

  // The model's own intensities as observations.
  VeskVector<long> h, k, l;
  // Copies, because these arrays go back into SetHklIobs on the same data set, which is then
  // loading the members they came from.
  h = data->GetH();
  k = data->GetK();
  l = data->GetL();
  const VeskVector<float> icalc = data->GetIcalc();
  VeskVector<float> sigma(n);
  sigma = 1.f;
  {
    DrelTest::CoutCapture quiet;
    data->SetHklIobs(h, k, l, icalc, sigma);
  }
  data->SetWeightToInvSigmaSq();
  // Exactly 0 and not merely close: the observations are a copy of Icalc, so each difference
  // cancels without rounding.
  EXPECT_EQ(data->Chi2(), 0.f);
  EXPECT_EQ(data->GetLogLikelihood(), 0.f);

  // Moving one atom changes its phase relative to the other. In P1 a shift of both atoms together
  // would leave |F|^2 as it was and the test would see nothing.
  m.iron->SetX(m.iron->GetX() + 0.03f);
  // R and Rw see the moved atom with no Chi2 or GetIcalc before them.
  const float r = data->R(), rw = data->Rw();
  EXPECT_GT(r, 0.f);
  EXPECT_GT(rw, 0.f);
  EXPECT_GT(data->Chi2(), 0.f);
  // The same value after Chi2 shows that R had already used the intensities of the moved atom and
  // did not return an outdated result.
  EXPECT_EQ(data->R(), r);
  EXPECT_EQ(data->Rw(), rw);

  // The optimiser's move refits the scale on the Icalc of the last trial.
  VeskVector<float> triple(icalc);
  triple *= 3.f;
  {
    DrelTest::CoutCapture quiet;
    data->SetHklIobs(h, k, l, triple, sigma);
  }
  data->SetWeightToInvSigmaSq();
  m.iron->SetX(m.iron->GetX() - 0.03f);
  // The random move fits on the stored Icalc, so it has to be refreshed after the atom goes back;
  // otherwise the scale would be fitted to the displaced atom.
  data->GetIcalc();
  data->GlobalOptRandomMove(1.f, GetRefParTypeBackground());
  // The observations are three times the original intensities, so the scale is 3. Adding and
  // subtracting 0.03 in float may not restore x exactly, hence the tolerance.
  EXPECT_NEAR(data->GetScaleFactor(), 3.f, 1e-4);
}

TEST(DiffractionDataSingleCrystal, ExportReplacesTheFileOrReportsFailure) {
  Model m;
  Folder dir;
  auto data = NewData(m.crystal);
  SetObserved(*data, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {1, 1, 1}, [](long i, float) { return 5.f + i; });
  // The file already holds text, so appending to it would make the heading check below fail.
  const std::string file = dir.Write("out.hkl", "old\n");
  ASSERT_TRUE(data->SaveHKLIobsIcalc(file));
  std::istringstream text(ReadFile(file));
  std::string header;
  std::getline(text, header);
  EXPECT_EQ(header, "#    H        K        L      Iobs   Icalc    theta sin(theta)/lambda  Re(F)   Im(F)");
  const VeskVector<float>& icalc = data->GetIcalc();
  for (long i = 0; i < 3; ++i) {
    float h, k, l, iobs, ic, theta, s, re, im;
    ASSERT_TRUE(text >> h >> k >> l >> iobs >> ic >> theta >> s >> re >> im) << i;
    EXPECT_FLOAT_EQ(h, data->GetH()(i));
    EXPECT_NEAR(iobs, 5.f + i, 1e-4);
    EXPECT_NEAR(ic, icalc(i), 1e-4f + 1e-4f * icalc(i));
    // GetTheta is in radians and the file in degrees; the factor is 180 / pi.
    EXPECT_NEAR(theta, data->GetTheta()(i) * 57.29578f, 1e-3);
  }
  // Nothing but white space may follow the third row, so a surplus row is caught here.
  EXPECT_FALSE(text >> header);

  // A data set without reflections writes the heading alone.
  auto empty = NewData(m.crystal);
  // Writes over the three-row export, so the exact comparison also shows that no old rows remain.
  // This heading has no Iobs column.
  ASSERT_TRUE(empty->SaveHKLIobsIcalc(file));
  EXPECT_EQ(ReadFile(file), "#    H        K        L      Icalc    theta  sin(theta)/lambda  Re(F)   Im(F)\n");

  DrelTest::CoutCapture out;
  // Failure is reported by the return value and by a console message naming the path, not by an
  // exception.
  EXPECT_FALSE(data->SaveHKLIobsIcalc(dir.Path("no/such/folder/out.hkl")));
  EXPECT_NE(out.str().find("no/such/folder/out.hkl"), std::string::npos);
}

TEST(DiffractionDataSingleCrystal, ConsoleTables) {
  Model m;
  auto data = NewData(m.crystal);
  SetObserved(*data, {1, 1}, {0, 1}, {0, 0}, {1, 1}, [](long, float f) { return f; });
  DrelTest::CoutCapture out;
  data->PrintObsData();
  data->PrintObsCalcData();
  const std::string text = out.str();
  EXPECT_NE(text.find("       H        K        L     Iobs        Sigma       sin(theta)/lambda)"),
            std::string::npos);
  EXPECT_NE(text.find("      multiplicity     Theta      SiThSL       Re(F)     Im(F)    Weight"),
            std::string::npos);
  EXPECT_NE(text.find(" Scale Factor : 1"), std::string::npos);
}

// The FeN4 reflections of COD 2242624 against its known structure.
TEST(DiffractionDataSingleCrystal, RealDataFeN4) {
  const std::string folder = std::string(DREL_SHARED_DATA_DIR) + "/fen4-cod2242624";
  std::ifstream hkl(folder + "/2242624.hkl");
  // Without the shared data the test is skipped instead of failing.
  if (!hkl.is_open()) GTEST_SKIP() << "no data folder " << folder;
  // The CIF loop: h k l F2calc F2meas sigma status.
  std::ostringstream meas, calc;
  std::string line;
  bool inLoop = false;
  int rows = 0;
  while (std::getline(hkl, line)) {
    if (line.find("_refln_F_squared_sigma") != std::string::npos) {
      inLoop = true;
      continue;
    }
    // The label searched for above need not be the last of the loop, so further labels, along with
    // comments and blank lines, are passed over.
    if (!inLoop || line.empty() || line[0] == '_' || line[0] == '#') continue;
    std::istringstream row(line);
    int h, k, l;
    float f2calc, f2meas, sigma;
    // Lines that do not start with three integers and three numbers are not reflections and are
    // left out.
    if (!(row >> h >> k >> l >> f2calc >> f2meas >> sigma)) continue;
    meas << h << ' ' << k << ' ' << l << ' ' << f2meas << ' ' << sigma << '\n';
    calc << h << ' ' << k << ' ' << l << ' ' << f2calc << " 1\n";
    ++rows;
  }
  // The count is fixed so that a change in the file or its parsing stops the test here instead of
  // shifting the agreement factors.
  ASSERT_EQ(rows, 71);
  Folder dir;
  const std::string measFile = dir.Write("meas.hkl", meas.str());
  const std::string calcFile = dir.Write("calc.hkl", calc.str());

  const double deg = 3.141592653589793 / 180;
  // Cell angles are passed in radians, hence the factor deg on values given in degrees.
  Crystal crystal(2.4473f, 3.4688f, 3.5144f, 105.224 * deg, 110.601 * deg, 91.389 * deg, "P -1");
  // Fe at (0.5, 0, 0) sits on an inversion centre of P -1, where its symmetry copy coincides with
  // the atom itself; uncorrected, it would count twice relative to N.
  crystal.SetUseDynPopCorr(1);
  // Converts mean square displacements U to B factors, B = 8 pi^2 U; for Fe, 0.0072 gives about
  // 0.57.
  const float b = 8 * 3.14159265f * 3.14159265f;
  auto* fe = new ScatteringPowerAtom("Fe", "Fe", b * 0.0072f);
  auto* n1 = new ScatteringPowerAtom("N1", "N", b * 0.0066f);
  auto* n2 = new ScatteringPowerAtom("N2", "N", b * 0.0068f);
  for (auto* p : {fe, n1, n2}) crystal.AddScatteringPower(p);
  crystal.AddScatterer(new Atom(0.5f, 0.f, 0.f, "Fe", fe));
  crystal.AddScatterer(new Atom(0.163f, -0.346f, -0.485f, "N1", n1));
  crystal.AddScatterer(new Atom(0.065f, -0.309f, -0.861f, "N2", n2));

  auto data = NewData(crystal);
  data->SetWavelength(0.30996f);
  {
    DrelTest::CoutCapture quiet;
    data->ImportHklIobsSigma(measFile, 71, 0);
  }
  ASSERT_EQ(data->GetNbRefl(), 71);
  // Right after the import: the first fit computes Icalc itself.
  data->FitScaleFactorForR();
  EXPECT_NEAR(data->R(), 0.059, 0.003);
  data->FitScaleFactorForRw();
  // Each factor is checked after the fit that minimises it: R after the unweighted fit, Rw after
  // the weighted one.
  EXPECT_NEAR(data->Rw(), 0.041, 0.003);

  // The program's |F|^2 against the file's own calculated column (which
  // includes f' and f'' of Fe).
  auto model = NewData(crystal);
  model->SetWavelength(0.30996f);
  {
    DrelTest::CoutCapture quiet;
    model->ImportHklIobsSigma(calcFile, 71, 0);
  }
  // The scale is refitted first, so this compares the relative intensities of the two calculations
  // and not their absolute level.
  EXPECT_LE(model->GetBestRFactor(), 0.01);
}
