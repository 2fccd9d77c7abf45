#include "io_support.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/GlobalOptimObj.h"
#include "core/XMLVeskTag.h"
#include "diffraction/DiffractionDataSingleCrystal.h"
#include "diffraction/PowderPattern.h"
#include "io/XMLVeskFile.h"
#include "model/Crystal.h"

namespace DrelTest {

std::vector<const void*> TopLevelObjects() {
  std::vector<const void*> all;
  for (int i = 0; i < gCrystalRegistry.GetNb(); ++i) all.push_back(&gCrystalRegistry.GetObj(i));
  for (int i = 0; i < gDiffractionDataSingleCrystalRegistry.GetNb(); ++i)
    all.push_back(&gDiffractionDataSingleCrystalRegistry.GetObj(i));
  for (int i = 0; i < gPowderPatternRegistry.GetNb(); ++i) all.push_back(&gPowderPatternRegistry.GetObj(i));
  for (int i = 0; i < gPowderPatternComponentRegistry.GetNb(); ++i)
    all.push_back(&gPowderPatternComponentRegistry.GetObj(i));
  for (int i = 0; i < gOptimizationObjRegistry.GetNb(); ++i)
    all.push_back(&gOptimizationObjRegistry.GetObj(i));
  return all;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string WithoutDate(const std::string& text) {
  const std::size_t start = text.find("Date=\"");
  if (start == std::string::npos) return text;
  const std::size_t end = text.find('"', start + 6);
  return text.substr(0, start + 6) + text.substr(end);
}

std::string SavedText() {
  std::ostringstream os;
  Varnex::XMLVeskFileWriteGlobal(os);
  return WithoutDate(os.str());
}

void LoadText(const std::string& text, const std::string& name) {
  std::istringstream is(text);
  Varnex::XMLVeskFileLoadAllObject(is, name);
}

void DeleteAllObjects() {
  // Optimisation objects first: they refer to the others.
  while (gOptimizationObjRegistry.GetNb() > 0)
    delete &gOptimizationObjRegistry.GetObj(gOptimizationObjRegistry.GetNb() - 1);
  while (gPowderPatternRegistry.GetNb() > 0)
    delete &gPowderPatternRegistry.GetObj(gPowderPatternRegistry.GetNb() - 1);
  while (gPowderPatternComponentRegistry.GetNb() > 0)
    delete &gPowderPatternComponentRegistry.GetObj(gPowderPatternComponentRegistry.GetNb() - 1);
  while (gDiffractionDataSingleCrystalRegistry.GetNb() > 0)
    delete &gDiffractionDataSingleCrystalRegistry.GetObj(gDiffractionDataSingleCrystalRegistry.GetNb() - 1);
  while (gCrystalRegistry.GetNb() > 0) delete &gCrystalRegistry.GetObj(gCrystalRegistry.GetNb() - 1);
}

std::string FileText(const std::string& fileName) {
  std::ifstream f(fileName, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void ExpectRefused(const RefusedLoad& c, const std::vector<const void*>& before,
                   const std::string& savedBefore) {
  SCOPED_TRACE(c.what);
  try {
    LoadText(c.text, "bad.xml");
    ADD_FAILURE() << "accepted";
  } catch (const Varnex::XMLInputError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("bad.xml"), std::string::npos) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  EXPECT_EQ(TopLevelObjects(), before);
  EXPECT_EQ(SavedText(), savedBefore);
}

void IoTest::SetUp() {
  char templ[] = "/tmp/drel-io-XXXXXX";
  const char* made = mkdtemp(templ);
  ASSERT_NE(made, nullptr);
  mFolder = made;
  mOldFolder = std::filesystem::current_path().string();
  std::filesystem::current_path(mFolder);
  mCout = new CoutCapture();
}

void IoTest::TearDown() {
  DeleteAllObjects();
  delete mCout;
  std::error_code ec;
  std::filesystem::current_path(mOldFolder, ec);
  std::filesystem::remove_all(mFolder, ec);
}

}  // namespace DrelTest
