// The shipped example: its files load and import to the same problem, and
// its checker accepts the answer however it is written (symmetry copy,
// lattice translation, origin, order of the atoms) and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "app/DrelApp.h"
#include "app_fixture.h"
#include "diffraction/PowderPattern.h"
#include "io/XMLVeskFile.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "optim/GlobalOptimObj.h"
#include "optim/optim_fixture.h"
#include "zro2_structure.h"

using namespace DrelTest;
using namespace Varnex;

namespace {

// Runs the example in this process and through the checker program. The first test loads the XML
// problem into the global registries and compares its powder pattern with the same data read from
// the text files. The second builds one crystal per case, saves it, empties the registries and
// runs the checker on the saved file, judging it by exit status and printed line. The registries
// are shared by the whole process, so they must be emptied between saves and after each test.
const std::string kExamples = DREL_SOURCE_DIR "/examples/";

class ShippedExample : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves the test early, and before mDir is destroyed, so the next test
  // starts with empty registries.
  ~ShippedExample() override { DeleteAllObjects(); }
  TempDir mDir;
};

// Takes the first component whose dynamic type is a background and gives null if there is none, so
// callers check before use. The pointer refers to the pattern's own component and must not outlive
// it.
const PowderPatternBackground* FindBackground(const PowderPattern& pattern) {
  for (int i = 0; i < pattern.GetNbPowderPatternComponent(); ++i)
    if (auto* b = dynamic_cast<const PowderPatternBackground*>(&pattern.GetPowderPatternComponent(i))) return b;
  return nullptr;
}

TEST_F(ShippedExample, TheProblemLoadsAndItsTextFilesImportToTheSameData) {
  XMLVeskFileLoadAllObject(kExamples + "zro2.xml");
  ASSERT_EQ(gCrystalRegistry.GetNb(), 1);
  EXPECT_EQ(gCrystalRegistry.GetObj(0).GetNbScatterer(), 3);
  ASSERT_EQ(gOptimizationObjRegistry.GetNb(), 1);
  ASSERT_EQ(gPowderPatternRegistry.GetNb(), 1);
  const PowderPattern& shipped = gPowderPatternRegistry.GetObj(0);
  ASSERT_EQ(shipped.GetNbPoints(), DrelExample::kNbPoint);
  const PowderPatternBackground* background = FindBackground(shipped);
  ASSERT_NE(background, nullptr);

  PowderPattern imported;
  imported.ImportPowderPattern2ThetaObsSigma(kExamples + "zro2.xy", 0);
  ASSERT_EQ(imported.GetNbPoints(), shipped.GetNbPoints());
  EXPECT_FLOAT_EQ(imported.Get2ThetaMin(), shipped.Get2ThetaMin());
  EXPECT_NEAR(imported.Get2ThetaStep(), shipped.Get2ThetaStep(), 1e-9);
  for (long i = 0; i < shipped.GetPowderPatternObs().size(); ++i)
    ASSERT_EQ(imported.GetPowderPatternObs()(i), shipped.GetPowderPatternObs()(i)) << i;

  PowderPatternBackground userFile;
  userFile.ImportUserBackground(kExamples + "zro2-background.txt");
  ASSERT_EQ(userFile.GetNbInterpPoint(), background->GetNbInterpPoint());
  for (long i = 0; i < userFile.GetNbInterpPoint(); ++i) {
    EXPECT_NEAR(userFile.GetInterpPoint2Theta()(i), background->GetInterpPoint2Theta()(i), 1e-6);
    EXPECT_EQ(userFile.GetInterpPointIntensity()(i), background->GetInterpPointIntensity()(i));
  }
}

// A crystal "ZrO2" with the given atoms, saved for the checker.
struct PlacedAtom {
  const char* name;
  bool oxygen;
  float x, y, z;
};
void WriteSolution(const std::string& path, const std::vector<PlacedAtom>& atoms) {
  // The cell angles are passed in radians: 90 * 0.01745... gives 1.5708.
  auto* crystal = new Crystal(DrelExample::kA, DrelExample::kB, DrelExample::kC,
                              static_cast<float>(90 * 0.017453292519943295),
                              static_cast<float>(DrelExample::kBetaDegrees * 0.017453292519943295),
                              static_cast<float>(90 * 0.017453292519943295), DrelExample::kSpaceGroup);
  crystal->SetName(DrelExample::kCrystalName);
  auto* zr = new ScatteringPowerAtom("Zr", "Zr", 0.4f);
  auto* o = new ScatteringPowerAtom("O", "O", 0.6f);
  crystal->AddScatteringPower(zr);
  crystal->AddScatteringPower(o);
  for (const PlacedAtom& a : atoms) {
    ScatteringPowerAtom* pow = zr;
    if (a.oxygen) pow = o;
    crystal->AddScatterer(new Atom(a.x, a.y, a.z, a.name, pow));
  }
  ASSERT_TRUE(XMLVeskFileSaveGlobal(path));
  // The save is global, so a crystal left here would also end up in the file of the next case.
  DeleteAllObjects();
}

TEST_F(ShippedExample, TheCheckerAcceptsTheAnswerInAnyEquivalentFormAndNothingElse) {
  const DrelExample::Site* s = DrelExample::kSites;
  // Origin moved by (1/2, 0, 1/2); Zr by the screw axis (-x, y+1/2, -z+1/2)
  // and a lattice translation, O1 by the inversion centre, O2 as it is;
  // the two oxygens in the other order.
  const float ox = 0.5f, oy = 0, oz = 0.5f;
  const PlacedAtom equivalent[] = {
      {"O2", true, s[2].x + ox, s[2].y + oy, s[2].z + oz},
      {"Zr", false, -s[0].x + ox + 1, s[0].y + 0.5f + oy, -s[0].z + 0.5f + oz},
      {"O1", true, -s[1].x + ox, -s[1].y + oy, -s[1].z + oz},
  };
  const std::vector<PlacedAtom> same(std::begin(equivalent), std::end(equivalent));
  std::vector<PlacedAtom> moved = same;
  // Index 1 is the zirconium, since the list starts with O2.
  moved[1].y += 0.06f;  // 0.31 A along b
  std::vector<PlacedAtom> twoOrigins = same;
  // Takes back the x part of the origin shift for O2 alone, so each atom is still at a valid
  // position for some origin, but not for a common one.
  twoOrigins[0].x -= 0.5f;  // O2 at another origin than the other atoms
  std::vector<PlacedAtom> wrongElements = same;
  // Swaps only the elements of O2 and Zr. The positions, the names and the composition of one Zr
  // and two O stay, so the checker has to compare the element at each site.
  wrongElements[0].oxygen = false;
  wrongElements[1].oxygen = true;
  struct Case {
    const char* what;
    const std::vector<PlacedAtom>* atoms;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {"equivalent", &same, 0, "ZrO2 solved"},
      {"one atom 0.3 A off", &moved, 1, "ZrO2 not solved"},
      {"atoms at different origins", &twoOrigins, 1, "ZrO2 not solved"},
      {"zirconium and oxygen swapped", &wrongElements, 1, "ZrO2 not solved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSolution("solution.xml", *c.atoms);
    const ProcessResult r = RunProgram(DREL_CHECKER, {"solution.xml"});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // "ZrO2 solved" is not contained in "ZrO2 not solved", so the search tells the two verdicts
    // apart.
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
  // No case writes this file; status 2 keeps a file that cannot be read distinct from a wrong
  // answer, which gives 1.
  const ProcessResult missing = RunProgram(DREL_CHECKER, {"none.xml"});
  EXPECT_EQ(missing.status, 2);
}

}  // namespace
