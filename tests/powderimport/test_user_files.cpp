// Files as users have them, through the importers and the whole-file load:
// refusals write no dump, only regular files are read, a phase without a
// reflection in the pattern's range is a state, the wavelength must be
// positive, and XML as other tools write it loads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Hooks.h"
#include "core/InputFile.h"
#include "core/VarnexException.h"
#include "core/XMLVeskTag.h"
#include "diffraction/DiffractionDataSingleCrystal.h"
#include "diffraction/PowderDataReaders.h"
#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "io/XMLVeskFile.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "model/ZScatterer.h"
#include "powderimport/powder_import_support.h"
#include "support/capture.h"
#include "support/loaded_objects.h"
#include "support/work_folder.h"

namespace {

using namespace Varnex;
using F = PowderDataFormat;

std::vector<std::string> gMessages;
void KeepMessage(const std::string& text) { gMessages.push_back(text); }

// Reads in binary mode, so line ends and a byte order mark come through unchanged. A file that
// cannot be opened gives an empty string and no error, which is why the wavelength test asserts
// that its search texts are found before it edits the result.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A fresh working folder with the program's real save-all hook, so that an
// exception that dumps leaves a file there; messages to the user are kept.
class UserFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = std::make_unique<DrelTest::WorkFolder>("drel-user-files");
    ASSERT_FALSE(mFolder->Path().empty());
    mOldSave = SetSaveAllObjectsHook(&XMLVeskFileSaveGlobal);
    mOldInform = InformUserHook.exchange(KeepMessage);
    gMessages.clear();
  }
  void TearDown() override {
    // Tests create patterns, crystals and data sets with new and do not delete them; they are
    // cleared here, while the test's hooks and folder are still in place.
    DrelTest::DeleteAllObjects();
    InformUserHook = mOldInform;
    SetSaveAllObjectsHook(mOldSave);
    mFolder.reset();
  }

  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = mFolder->Path() + "/" + name;
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the path is handed to an importer.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Counts regular files in the current directory, without descending. A FIFO made by a test is
  // left out, so it cannot be taken for a dump.
  static long NbFiles() {
    long n = 0;
    for (const auto& e : std::filesystem::directory_iterator(".")) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  // The refusal of the call: it must throw a library exception and leave
  // no new file in the working folder.
  static std::string Refusal(const std::function<void()>& call) {
    // Taken before the call, so a file that the call is to read must be written earlier, or it
    // would be counted as a dump.
    const long before = NbFiles();
    std::string what;
    {
      // The library exception prints when it is built; the capture keeps those lines out of the
      // test output and ends before the count below is checked.
      DrelTest::CoutCapture quiet;
      try {
        call();
        ADD_FAILURE() << "accepted";
      } catch (const VarnexException& e) {
        what = e.what();
      } catch (const XMLInputError& e) {
        what = e.what();
      }
    }
    EXPECT_EQ(NbFiles(), before) << what;
    return what;
  }

  std::unique_ptr<DrelTest::WorkFolder> mFolder;
  SaveAllObjectsFunction mOldSave = nullptr;
  InformUserFunction mOldInform = nullptr;
};

// A crystal and a single-crystal data set on it, for the reflection lists.
struct SingleCrystal {
  // Bare pointers without a destructor: the objects outlive this struct and are left to
  // DeleteAllObjects in TearDown. The crystal is built by its initialiser before the constructor
  // body runs, since the power, the atom and the data set are attached to it.
  Crystal* crystal = new Crystal(5, 6, 7, "P1");
  DiffractionDataSingleCrystal* data = nullptr;
  SingleCrystal() {
    auto* power = new ScatteringPowerAtom("Fe", "Fe", 0.4f);
    crystal->AddScatteringPower(power);
    crystal->AddScatterer(new Atom(0.1f, 0.2f, 0.3f, "Fe1", power));
    data = new DiffractionDataSingleCrystal(*crystal);
  }
};

TEST_F(UserFiles, RefusedFilesWriteNoDump) {
  PowderPattern& pattern = *new PowderPattern;
  auto* background = new PowderPatternBackground;
  pattern.AddPowderPatternComponent(*background);
  SingleCrystal sc;
  const std::string text = Write("bad.txt", "10 1\n10.5 nan\n");
  for (F format : kPowderDataFormats) {
    SCOPED_TRACE(PowderDataOperation(format));
    EXPECT_NE(Refusal([&] { DrelTest::ImportPowderFile(pattern, format, text); }), "");
  }
  EXPECT_NE(Refusal([&] { background->ImportUserBackground(text); }).find("line 2"), std::string::npos);
  EXPECT_NE(Refusal([&] { sc.data->ImportHklIobs(text, 10, 0); }), "");
  EXPECT_NE(Refusal([&] { sc.data->ImportHklIobsSigma(text, 10, 0); }), "");
  EXPECT_NE(Refusal([&] {
              ZScatterer z("z", *sc.crystal);
              std::istringstream in("not a Z-matrix\n");
              z.ImportFenskeHallZMatrix(in);
            }),
            "");
  const std::string xml = Write("bad.xml", "<Varnex><Crystal Name=\"x\"");
  EXPECT_NE(Refusal([&] { XMLVeskFileLoadAllObject(xml); }), "");
  // A fault of the program still dumps.
  {
    DrelTest::CoutCapture quiet;
    const long before = NbFiles();
    // Building the exception is enough to write the dump; it is not thrown. This also shows that
    // the save hook works in this fixture, without which the unchanged counts above would prove
    // nothing.
    VarnexException fault("a fault of the program");
    EXPECT_EQ(NbFiles(), before + 1);
  }
}

TEST_F(UserFiles, OnlyRegularFilesAreRead) {
  const std::string fifo = mFolder->Path() + "/pipe";
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end, so an
  // importer that simply read them would hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  PowderPattern& pattern = *new PowderPattern;
  auto* background = new PowderPatternBackground;
  pattern.AddPowderPatternComponent(*background);
  SingleCrystal sc;
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {{fifo, "it is a pipe (FIFO), not a regular file"},
                        {"/dev/zero", "it is a device, not a regular file"},
                        {mFolder->Path(), "it is a folder, not a file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The powder importers must give the exact text: the format's own opening words, the path and
    // the reason. For the other importers below it is enough that path and reason are contained.
    for (F format : kPowderDataFormats)
      EXPECT_EQ(Refusal([&] { DrelTest::ImportPowderFile(pattern, format, c.path); }),
                PowderDataOpenError(format) + c.path + ": " + c.why);
    for (const std::function<void()>& call : std::vector<std::function<void()>>{
             [&] { background->ImportUserBackground(c.path); }, [&] { sc.data->ImportHklIobs(c.path, 10, 0); },
             [&] { sc.data->ImportHklIobsSigma(c.path, 10, 0); }, [&] { XMLVeskFileLoadAllObject(c.path); }}) {
      const std::string why = Refusal(call);
      EXPECT_NE(why.find(c.path + ": " + c.why), std::string::npos) << why;
    }
  }
  EXPECT_EQ(pattern.GetNbPoints(), 0u);
  EXPECT_EQ(sc.data->GetNbRefl(), 0);
  // Above the size a data file may hold, a file is refused before it is read.
  const std::string small = Write("small.xy", "10 1\n10.5 2\n");
  // The limit of 4 bytes is passed in; the file holds 5 bytes in its first line and 7 in its
  // second, which gives the 12 in the message.
  const std::string why = Refusal([&] { ReadDataFile(small, "open:", 4); });
  EXPECT_NE(why.find("the file holds 12 bytes, more than the 4 bytes a data file may hold"), std::string::npos) << why;
}

TEST_F(UserFiles, APhaseWithoutReflectionInTheRangeIsAState) {
  {
    DrelTest::CoutCapture quiet;
    XMLVeskFileLoadAllObject(std::string(DREL_SOURCE_DIR) + "/examples/zro2.xml");
  }
  PowderPattern& pattern = gPowderPatternRegistry.GetObj(0);
  std::string rows;
  // 201 rows, from 1 + 0.01 * 0 = 1 to 1 + 0.01 * 200 = 3 degrees, which are the limits named in
  // the message expected below.
  for (int i = 0; i <= 200; ++i) rows += std::to_string(1 + 0.01 * i) + " 100 10\n";
  const long before = NbFiles();
  gMessages.clear();
  {
    DrelTest::CoutCapture quiet;
    pattern.ImportPowderPattern2ThetaObsSigma(Write("low.xye", rows), 0);
    // What the panel does after the import.
    pattern.Prepare();
    EXPECT_NO_THROW(pattern.GetChi2());
    EXPECT_NO_THROW(pattern.GetRw());
    EXPECT_NO_THROW(pattern.GetPowderPatternCalc());
  }
  EXPECT_EQ(NbFiles(), before + 1);  // the file written above, no dump
  EXPECT_EQ(pattern.GetNbPoints(), 201u);
  PowderPatternDiffraction* phase = nullptr;
  for (int i = 0; i < pattern.GetNbPowderPatternComponent(); ++i)
    if (auto* p = dynamic_cast<PowderPatternDiffraction*>(&pattern.GetPowderPatternComponent(i))) phase = p;
  ASSERT_NE(phase, nullptr);
  EXPECT_TRUE(phase->HasNoReflectionInRange());
  EXPECT_EQ(phase->GetNbRefl(), 0);
  long said = 0;
  // The comparison adds 1 for each equal text. Exactly one is expected, although Prepare, GetChi2,
  // GetRw and GetPowderPatternCalc are all called on the pattern with the empty phase.
  for (const std::string& m : gMessages) said += m == "phase ZrO2 phase has no reflection between 1 and 3 degrees";
  EXPECT_EQ(said, 1) << ::testing::PrintToString(gMessages);
  // Back to the example's range, the phase has its reflections again.
  {
    DrelTest::CoutCapture quiet;
    pattern.ImportPowderPattern2ThetaObs(std::string(DREL_SOURCE_DIR) + "/examples/zro2.xy", 0);
    pattern.Prepare();
  }
  EXPECT_FALSE(phase->HasNoReflectionInRange());
  EXPECT_GT(phase->GetNbRefl(), 0);
}

TEST_F(UserFiles, AWavelengthOfZeroIsRefusedWhereItIsReadOrSet) {
  const std::string powder = ReadAll(std::string(DREL_SOURCE_DIR) + "/examples/zro2.xml");
  const std::string single = ReadAll(std::string(DREL_SOURCE_DIR) + "/tests/fuzz/corpus/load/single_crystal.xml");
  const std::string par = "<Par Refined=\"0\" Limited=\"0\" Min=\"0.05\" Max=\"20\" Name=\"Wavelength\">0</Par>";
  std::string zeroPowder = powder;
  const std::string was = "<Par Refined=\"0\" Limited=\"1\" Min=\"0.05\" Max=\"20\" Name=\"Wavelength\">1.5406</Par>";
  // The example's text must match exactly. Without this check, replace at npos would throw
  // std::out_of_range instead of saying that the example has changed.
  ASSERT_NE(zeroPowder.find(was), std::string::npos);
  zeroPowder.replace(zeroPowder.find(was), was.size(), par);
  std::string zeroSingle = single;
  const std::string radiation = "<Radiation XRayTube=\"Cu\">";
  ASSERT_NE(zeroSingle.find(radiation), std::string::npos);
  zeroSingle.replace(zeroSingle.find(radiation), radiation.size(), "<Radiation>" + par);
  for (const auto& [text, element] : {std::pair<std::string, std::string>{zeroPowder, "PowderPattern \"ZrO2 Cu Ka1\""},
                                      {zeroSingle, "DiffractionDataSingleCrystal \"HKL\""}}) {
    const std::string why = Refusal([&] { DrelTest::LoadText(text); });
    EXPECT_NE(why.find(element), std::string::npos) << why;
    EXPECT_NE(why.find("the wavelength 0 is not above 0"), std::string::npos) << why;
    EXPECT_EQ(gPowderPatternRegistry.GetNb() + gDiffractionDataSingleCrystalRegistry.GetNb(), 0);
  }
  Radiation r;
  EXPECT_NE(Refusal([&] { r.SetWavelength(0.f); }).find("the wavelength 0"), std::string::npos);
  EXPECT_NE(Refusal([&] { r.SetWavelength(-1.f); }), "");
  EXPECT_FLOAT_EQ(r.GetWavelength()(0), 1.f);
  // A wavelength set to 0 through its parameter: the angles are refused
  // with the library's exception and its text.
  SingleCrystal sc;
  {
    DrelTest::CoutCapture quiet;
    sc.data->ImportHklIobs(Write("two.hkl", "1 0 0 5\n1 1 0 6\n"), 2, 0);
  }
  RefinablePar* lambda = sc.data->GetRadiation().GetPar("Wavelength");
  ASSERT_NE(lambda, nullptr);
  // The limit is lifted first so that it cannot keep the 0 from being stored.
  lambda->SetIsLimited(false);
  lambda->SetValue(0.f);
  DrelTest::CoutCapture quiet;
  try {
    sc.data->GetTheta();
    ADD_FAILURE() << "angles without a wavelength";
  } catch (const VarnexException& e) {
    EXPECT_NE(std::string(e.what()).find("Wavelength not given"), std::string::npos) << e.what();
  }
}

TEST_F(UserFiles, AByteOrderMarkIsNoPartOfAZMatrix) {
  SingleCrystal sc;
  // The first literal is split after \xBF because a hex escape takes in all hex digits that
  // follow, and the 2 would join it. The third text holds just two of the mark's three bytes, so
  // it is no mark but part of a title line.
  for (const std::string& text : {std::string("\xEF\xBB\xBF" "2\nO 1\nH 1 0.96\n"),
                                  std::string("\xEF\xBB\xBFwater\n2\nO 1\nH 1 0.96\n"),
                                  std::string("\xEF\xBB title\n2\nO 1\nH 1 0.96\n")}) {
    ZScatterer z("z", *sc.crystal);
    std::istringstream in(text);
    {
      DrelTest::CoutCapture quiet;
      z.ImportFenskeHallZMatrix(in);
    }
    // O and H in each case. If the mark stayed in front of the 2, the first line would no longer
    // be a plain atom count.
    EXPECT_EQ(z.GetNbZAtom(), 2) << text;
  }
}

TEST_F(UserFiles, XmlWithADeclarationAndCommentsLoads) {
  const std::string single = ReadAll(std::string(DREL_SOURCE_DIR) + "/tests/fuzz/corpus/load/single_crystal.xml");
  std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved by hand -->\n" + single;
  const std::string crystal = "<Crystal Name=\"Test\"";
  // The inserted comment names a Crystal tag and holds a double hyphen, which the XML standard
  // does not allow in comments; the loader must skip it whole and still find one crystal.
  text.insert(text.find(crystal), "<!-- a <Crystal> in a comment, -- and all -->\n  ");
  {
    DrelTest::CoutCapture quiet;
    DrelTest::LoadText(text);
  }
  EXPECT_EQ(gCrystalRegistry.GetNb(), 1);
  EXPECT_EQ(gDiffractionDataSingleCrystalRegistry.GetNb(), 2);
  DrelTest::DeleteAllObjects();
  // The root tag lies inside the open comment, so the load has to run to the end of the input and
  // say that the comment never closed.
  const std::string why = Refusal([&] { DrelTest::LoadText("<!-- never closed <Varnex>"); });
  EXPECT_NE(why.find("the input ends inside <!--"), std::string::npos) << why;
}

}  // namespace
