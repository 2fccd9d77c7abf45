// The whole file: its empty form, a hand-written piece of work loaded and
// saved back, optimisation objects, the dump and the periodic save, malformed
// files, and saves that fail.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "core/Hooks.h"
#include "core/Random.h"
#include "core/VarnexException.h"
#include "core/XMLVeskTag.h"
#include "io/XMLVeskFile.h"
#include "io_support.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/Molecule.h"
#include "model/ScatteringPowerSphere.h"
#include "model/ZScatterer.h"
#include "optim/GlobalOptimObj.h"

using namespace Varnex;
using namespace DrelTest;

namespace {

// A hand-written piece of work: every element of the crystal, written
// loosely (attributes left out, one line or several).
const char* const kWork = R"(<Skipped Before="the root"/>
<Varnex Date="2003-05-14T09:05:31GMT" Whatever="kept out">
  <Crystal Name="Test" SpaceGroup="P 1 21/c 1">
    <Par Name="a">10.5</Par>
    <Par Name="b">6.25</Par>
    <Par Name="c">8</Par>
    <Par Name="beta">101.5</Par>
    <Option Name="Use Dynamical Occupancy Correction" Choice="0"/>
    <ScatteringPowerAtom Name="Cu" Symbol="Cu">
      <Par Refined="1" Name="Biso">1.5</Par>
      <RGBColour>0.1 0.2 0.3</RGBColour>
    </ScatteringPowerAtom>
    <ScatteringPowerAtom Name="O" Symbol="O"><Par Name="Biso">2</Par></ScatteringPowerAtom>
    <ScatteringPowerSphere Name="C60"><Par Name="Radius">3.75</Par></ScatteringPowerSphere>
    <Atom Name="Cu1" ScattPow="Cu">
      <Par Refined="1" Name="x">0.25</Par><Par Name="y">0.125</Par><Par Name="z">0.5</Par>
      <Par Name="Occup">0.75</Par>
    </Atom>
    <Atom Name="X1"><Par Name="x">0.5</Par></Atom>
    <ZScatterer Name="Z">
      <Par Name="x">0.1</Par><Par Name="Phi">30</Par>
      <ZAtom Name="O1" ScattPow="O" BondAtom="O1" AngleAtom="O1" DihedAtom="O1"/>
      <ZAtom Name="O2" ScattPow="O" BondAtom="O1" AngleAtom="O1" DihedAtom="O1">
        <Par Name="BondLength">1.5</Par>
      </ZAtom>
      <ZAtom Name="O3" ScattPow="O" BondAtom="O2" AngleAtom="O1" DihedAtom="O1">
        <Par Name="BondLength">1.4</Par><Par Name="Angle">109.5</Par>
      </ZAtom>
      <ZAtom Name="D4" BondAtom="O3" AngleAtom="O2" DihedAtom="O1">
        <Par Name="BondLength">1.3</Par><Par Name="Angle">120</Par><Par Name="DihedAng">60</Par>
      </ZAtom>
      <PivotAtom Name="O2"/>
    </ZScatterer>
    <Molecule Name="M">
      <Atom Name="C1" ScattPow="O" x="0" y="0" z="0" Occup="1"/>
      <Atom Name="C2" ScattPow="O" x="1.5" y="0" z="0" Occup="1"/>
      <Bond Atom1="C1" Atom2="C2" Length="1.5" Delta="0.02" Sigma="0.01" BondOrder="1"/>
    </Molecule>
    <AntiBumpDistance ScattPow1="Cu" ScattPow2="O" AllowMerge="0">2.5</AntiBumpDistance>
    <AntiBumpDistance ScattPow1="O" ScattPow2="O">1.8</AntiBumpDistance>
  </Crystal>
  <GlobalOptimObj Name="opt">
    <RefinedObject ObjectType="Crystal" ObjectName="Test"/>
  </GlobalOptimObj>
</Varnex>)";

class XmlFileTest : public IoTest {};

TEST_F(XmlFileTest, EmptyRegistriesWriteTheRootAlone) {
  std::ostringstream os;
  XMLVeskFileWriteGlobal(os);
  // regex_match must cover the whole output, so anything between the opening and the closing tag
  // fails the test. The date is matched by its form only, as it changes from run to run.
  EXPECT_TRUE(std::regex_match(
      os.str(), std::regex("<Varnex Date=\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[A-Z]+\">\n</Varnex>")))
      << os.str();
  // And it loads as nothing.
  LoadText(os.str());
  EXPECT_TRUE(TopLevelObjects().empty());
}

TEST_F(XmlFileTest, HandWrittenWorkLoadsAndSavesBackIdempotently) {
  LoadText(kWork);
  // Fatal, because everything below reads this first crystal.
  ASSERT_EQ(gCrystalRegistry.GetNb(), 1);
  Crystal& c = gCrystalRegistry.GetObj(0);
  EXPECT_EQ(c.GetName(), "Test");
  EXPECT_EQ(c.GetSpaceGroup().GetName(), "P 1 21/c 1");
  EXPECT_FLOAT_EQ(c.LatticePar(0), 10.5f);
  EXPECT_FLOAT_EQ(c.LatticePar(1), 6.25f);
  // Angles are in degrees in the file and in radians in memory; index 3 is alpha and index 4 is
  // beta.
  EXPECT_NEAR(c.LatticePar(4), 101.5 * kDeg, 1e-6);
  EXPECT_NEAR(c.LatticePar(3), 90 * kDeg, 1e-6);  // the placeholder cell's right angle
  EXPECT_EQ(c.GetOption(1).GetChoice(), 0);         // no occupancy correction

  ASSERT_EQ(c.GetScatteringPowerRegistry().GetNb(), 3);
  const ScatteringPower& cu = c.GetScatteringPower("Cu");
  EXPECT_FLOAT_EQ(cu.GetBiso(), 1.5f);
  // Refined="1" in the file means not fixed in memory.
  EXPECT_FALSE(cu.GetPar("Biso")->IsFixed());
  EXPECT_FLOAT_EQ(cu.GetColourRGB()[2], 0.3f);
  EXPECT_FLOAT_EQ(c.GetScatteringPower("C60").GetRadius(), 3.75f);

  // The scatterers keep the order of the file: "Cu1", "X1", "Z" and "M". The casts below depend on
  // these positions.
  ASSERT_EQ(c.GetNbScatterer(), 4);
  const Atom& cu1 = dynamic_cast<const Atom&>(c.GetScatt(0));
  // The atom must point at the crystal's own power, not at a copy.
  EXPECT_EQ(cu1.GetScatteringPower(), &cu);
  EXPECT_FLOAT_EQ(cu1.GetY(), 0.125f);
  EXPECT_FLOAT_EQ(cu1.GetOccupancy(), 0.75f);
  EXPECT_FALSE(cu1.GetPar("x")->IsFixed());
  EXPECT_TRUE(dynamic_cast<const Atom&>(c.GetScatt(1)).IsDummy());

  const ZScatterer& z = dynamic_cast<const ZScatterer&>(c.GetScatt(2));
  ASSERT_EQ(z.GetNbZAtom(), 4);
  // The file names the pivot "O2", which is kept as a row index counted from 0.
  EXPECT_EQ(z.GetPivotAtom(), 1);
  EXPECT_EQ(z.GetNbComponent(), 3);  // the last row is a dummy
  // Row "D4" names O3, O2 and O1 as its references, which become the rows 2, 1 and 0.
  EXPECT_EQ(z.GetZBondAtom(3), 2);
  EXPECT_EQ(z.GetZAngleAtom(3), 1);
  EXPECT_EQ(z.GetZDihedralAngleAtom(3), 0);
  EXPECT_FLOAT_EQ(z.GetZBondLength(2), 1.4f);
  EXPECT_NEAR(z.GetZAngle(2), 109.5 * kDeg, 1e-5);
  EXPECT_NEAR(z.GetZDihedralAngle(3), 60 * kDeg, 1e-5);
  EXPECT_NEAR(z.GetPhi(), 30 * kDeg, 1e-5);
  // Parameters named after the references read.
  EXPECT_NE(z.GetPar(&z.GetZAtomRegistry().GetObj(3).GetZDihedralAngle()), nullptr);
  // The name is put together from the row and its three references: 3 for D4, then 2, 1 and 0. A
  // name made before the references were known would differ.
  EXPECT_EQ(z.GetPar(&z.GetZAtomRegistry().GetObj(3).GetZDihedralAngle())->GetName(), "Dihed3-2-1-0");

  const Molecule& m = dynamic_cast<const Molecule&>(c.GetScatt(3));
  EXPECT_EQ(m.GetAtomList().size(), 2u);
  EXPECT_EQ(m.GetBondList().size(), 1u);

  const Crystal::BumpMergeList& bump = c.GetBumpMergeParList();
  ASSERT_EQ(bump.size(), 2u);
  // The list holds the squared distance: 2.5 in the file gives 6.25.
  EXPECT_FLOAT_EQ(bump[0].second.mDist2, 6.25f);
  EXPECT_FALSE(bump[0].second.mCanOverlap);
  EXPECT_TRUE(bump[1].second.mCanOverlap);  // the same power twice, no AllowMerge

  ASSERT_EQ(gOptimizationObjRegistry.GetNb(), 1);
  EXPECT_EQ(gOptimizationObjRegistry.GetObj(0).GetName(), "opt");

  // What the program writes reads back to the same text.
  RoundTrip();
}

TEST_F(XmlFileTest, LoadedOptimisationObjectRefinesTheNamedCrystal) {
  LoadText(kWork);
  ASSERT_EQ(gOptimizationObjRegistry.GetNb(), 1);
  OptimizationObj& opt = gOptimizationObjRegistry.GetObj(0);
  Crystal& c = gCrystalRegistry.GetObj(0);
  ASSERT_EQ(opt.GetRefinedObjRegistry().GetNb(), 1);
  // Same address: the optimisation object refines the loaded crystal itself, so moves made by
  // Optimize can be read from c.
  EXPECT_EQ(&opt.GetRefinedObjRegistry().GetObj(0), &c);
  // A fixed seed makes the run repeatable, and with it the check that x has moved.
  SetRandomSeed(7);
  // A copy of the value, taken before the run that changes it.
  const float x0 = c.GetScatt(0).GetX();
  // Optimize takes the count from this variable and counts it down there, so a value of 0 or less
  // afterwards shows that the trials were used up.
  long trials = 200;
  opt.Optimize(trials, true);
  EXPECT_LE(trials, 0);
  // The free x of Cu1 was moved; its fixed occupancy was not.
  EXPECT_NE(c.GetScatt(0).GetX(), x0);
  EXPECT_FLOAT_EQ(c.GetScatt(0).GetOccupancy(), 0.75f);
}

TEST_F(XmlFileTest, LoadingTwiceDoublesAndNamesFindTheNewest) {
  LoadText(kWork);
  LoadText(kWork);
  ASSERT_EQ(gCrystalRegistry.GetNb(), 2);
  ASSERT_EQ(gOptimizationObjRegistry.GetNb(), 2);
  // Both files name their crystal "Test". The second optimisation object must have found the
  // second crystal, although the first was still in memory under the same name.
  EXPECT_EQ(&gOptimizationObjRegistry.GetObj(1).GetRefinedObjRegistry().GetObj(0),
            &gCrystalRegistry.GetObj(1));
}

// The dump of the exception and the optimiser's periodic save go through
// the save-all hook; both files load back.
TEST_F(XmlFileTest, DumpAndPeriodicSaveWriteFilesThatLoadBack) {
  // Set before the exception and the run, as both save through this hook. The earlier function is
  // kept so that it can be put back.
  const SaveAllObjectsFunction old = SetSaveAllObjectsHook(&XMLVeskFileSaveGlobal);
  LoadText(kWork);
  // Taken before the optimiser moves anything, because the dump made next is compared with it.
  const std::string saved = SavedText();
  {
    // Making the exception is enough to write the dump; nothing is thrown.
    VarnexException e("test error");
  }
  MonteCarloObj& opt = dynamic_cast<MonteCarloObj&>(gOptimizationObjRegistry.GetObj(0));
  opt.GetXMLAutoSaveOption().SetChoice(4);  // every new best configuration
  SetRandomSeed(3);
  long trials = 100;
  opt.Optimize(trials, true);
  // Put back ahead of the ASSERT lines below, which leave the test early and would otherwise keep
  // the hook set for the tests after this one.
  SetSaveAllObjectsHook(old);

  std::vector<std::string> dumps, bests;
  // The fixture's folder starts out fresh, so the files found are those of this test. Names
  // starting with "Varnex" are dumps and the others periodic saves. The order of a directory
  // listing is unspecified, so bests[0] may be any of the saves, and the checks on it must hold
  // for each.
  for (const auto& e : std::filesystem::directory_iterator("."))
    (e.path().filename().string().rfind("Varnex", 0) == 0 ? dumps : bests)
        .push_back(e.path().filename().string());
  ASSERT_EQ(dumps.size(), 1u);
  ASSERT_FALSE(bests.empty());
  EXPECT_NE(bests[0].find("-Cost-"), std::string::npos) << bests[0];

  DeleteAllObjects();
  XMLVeskFileLoadAllObject(dumps[0]);
  EXPECT_EQ(SavedText(), saved);
  DeleteAllObjects();
  XMLVeskFileLoadAllObject(bests[0]);
  // Only counts are compared here, since the optimiser had moved the atoms by the time this file
  // was written.
  EXPECT_EQ(gCrystalRegistry.GetNb(), 1);
  EXPECT_EQ(gOptimizationObjRegistry.GetNb(), 1);
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" ends after one pass. The searched text must not be empty,
// because an empty string is found at every position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Each malformed file is refused with a message naming the file and what
// went wrong; what was in memory stays, and nothing of the file is kept.
TEST_F(XmlFileTest, MalformedFilesAreRefusedAndLeaveMemoryAsItWas) {
  // The new name tells the objects in memory from those of the refused files, which still say
  // "Test". All matches are changed because the optimisation object names the crystal too, and a
  // name without a crystal is refused.
  LoadText(ReplaceAll(kWork, "\"Test\"", "\"Before\""));
  const std::vector<const void*> before = TopLevelObjects();
  const std::string savedBefore = SavedText();
  std::string attributes;
  // Adds A0 to A20, so the element carries 22 attributes together with its Name.
  for (int i = 0; i < 21; ++i) attributes += " A" + std::to_string(i) + "=\"1\"";
  const std::string work(kWork);
  // The messages count the children of the root from 1: the crystal is element 1 and the
  // optimisation object element 2. Rows of a Z-matrix count from 0, so "row 2" is O3, whose bond
  // and angle would both refer to O1. In the last case the first crystal reads well before
  // "Second" fails, and it must not stay in memory either.
  const RefusedLoad cases[] = {
      {"no root", "<Crystal Name=\"A\"></Crystal>", "no \"Varnex\" element"},
      {"empty input", "", "no \"Varnex\" element"},
      {"cut inside an element", work.substr(0, work.find("<PivotAtom")), "element 1 (Crystal \"Test\")"},
      {"cut inside a tag", work.substr(0, work.find("ScattPow=\"O\" x=")), "element 1 (Crystal \"Test\")"},
      {"cut between elements", work.substr(0, work.find("<GlobalOptimObj")), "cut short"},
      {"a bad number", Replace(kWork, ">10.5<", ">1O.5<"), "Par a"},
      {"too many attributes", Replace(kWork, "<Atom Name=\"X1\"", "<Atom Name=\"X1\"" + attributes),
       "element 1"},
      {"a missing refined object", Replace(kWork, "ObjectName=\"Test\"", "ObjectName=\"Nope\""),
       "element 2 (GlobalOptimObj \"opt\")"},
      {"a missing power", Replace(kWork, "<Atom Name=\"Cu1\" ScattPow=\"Cu\"", "<Atom Name=\"Cu1\" ScattPow=\"Ni\""),
       "scattering power \"Ni\""},
      {"a missing anti-bump power", Replace(kWork, "ScattPow2=\"O\" AllowMerge", "ScattPow2=\"Q\" AllowMerge"),
       "scattering power \"Q\""},
      {"an unknown symbol", Replace(kWork, "Symbol=\"Cu\"", "Symbol=\"Qq\""), "symbol \"Qq\""},
      {"an unknown space group", Replace(kWork, "P 1 21/c 1", "P 7"), "space group \"P 7\""},
      {"an unknown option", Replace(kWork, "Use Dynamical Occupancy Correction", "Use Magic"),
       "no option \"Use Magic\""},
      {"an option out of range", Replace(kWork, "Choice=\"0\"", "Choice=\"2\""), "Choice"},
      {"a row naming a later row", Replace(kWork, "BondAtom=\"O3\"", "BondAtom=\"D5\""), "BondAtom"},
      {"a row with an impossible reference",
       Replace(kWork, "BondAtom=\"O2\" AngleAtom=\"O1\"", "BondAtom=\"O1\" AngleAtom=\"O1\""),
       "row 2 needs"},
      {"a pivot naming no row", Replace(kWork, "<PivotAtom Name=\"O2\"", "<PivotAtom Name=\"Q\""),
       "PivotAtom"},
      {"a bad molecule", Replace(kWork, "Atom1=\"C1\" Atom2=\"C2\"", "Atom1=\"C1\" Atom2=\"C9\""),
       "Molecule"},
      {"a bad colour", Replace(kWork, "0.1 0.2 0.3", "0.1 0.2"), "RGBColour"},
      {"an anti-bump distance too long", Replace(kWork, ">2.5<", ">1e30<"), "out of range"},
      {"a second crystal failing after a good one",
       Replace(kWork, "  <GlobalOptimObj", "  <Crystal Name=\"Second\"><Par Name=\"a\">x</Par></Crystal>\n  <GlobalOptimObj"),
       "element 2 (Crystal \"Second\")"},
  };
  for (const RefusedLoad& c : cases) ExpectRefused(c, before, savedBefore);
  // Some platforms let a program open a directory like a file and fail only when it reads, so this
  // is a different case from the missing file below.
  std::filesystem::create_directory("folder.xml");
  EXPECT_THROW(XMLVeskFileLoadAllObject("folder.xml"), XMLInputError);
  // Caught by hand and not with EXPECT_THROW, because the message must name the file.
  try {
    XMLVeskFileLoadAllObject("no-such-file.xml");
    ADD_FAILURE() << "a missing file was accepted";
  } catch (const XMLInputError& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-file.xml"), std::string::npos) << e.what();
  }
  EXPECT_EQ(TopLevelObjects(), before);
}

// An optimisation object whose writer fails, as a writer that meets
// something it cannot write would.
class FailingWriterObj : public MonteCarloObj {
 public:
  FailingWriterObj() : MonteCarloObj("failing") {}
  // Throws a plain std::runtime_error, so the save has to cope with more than the library's own
  // exceptions.
  void XMLOutput(std::ostream&, int) const override { throw std::runtime_error("cannot write this"); }
};

TEST_F(XmlFileTest, FailedSavesAreReportedAndKeepThePreviousFile) {
  LoadText(kWork);
  ASSERT_TRUE(XMLVeskFileSaveGlobal("work.xml"));
  const std::string previous = FileText("work.xml");
  // The file carries a date and SavedText does not, so the date is taken out before the two are
  // compared.
  EXPECT_EQ(WithoutDate(previous), SavedText());

  // A file that cannot be created is reported by the return value; an exception here would fail
  // the test.
  EXPECT_FALSE(XMLVeskFileSaveGlobal("no-such-folder/work.xml"));
  {
    // The save is not handed this object, yet meets it while it exists. The inner block ends its
    // life before the checks that follow.
    FailingWriterObj failing;
    // Drops earlier output, so the message found below can only come from this save.
    mCout->clear();
    EXPECT_FALSE(XMLVeskFileSaveGlobal("work.xml"));
    EXPECT_NE(mCout->str().find("cannot write this"), std::string::npos) << mCout->str();
  }
  EXPECT_EQ(FileText("work.xml"), previous);
  // No temporary is left behind.
  int files = 0;
  // Each regular file adds 1, so a total of 1 means that "work.xml" is alone in the folder after
  // both failed saves.
  for (const auto& e : std::filesystem::directory_iterator(".")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

}  // namespace
