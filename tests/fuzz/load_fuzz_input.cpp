#include "fuzz/load_fuzz_input.h"

#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/GlobalOptimObj.h"
#include "core/XMLVeskTag.h"
#include "diffraction/DiffractionDataSingleCrystal.h"
#include "diffraction/PowderPattern.h"
#include "fuzz/fuzz_support.h"
#include "io/XMLVeskFile.h"
#include "model/Crystal.h"

namespace DrelTest {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) { FuzzFail("fuzz_load", what, detail); }

const char* const kKept = R"(<Varnex Date="x">
  <Crystal Name="Keep" SpaceGroup="P 1 21/c 1">
    <Par Name="a">7</Par>
    <ScatteringPowerAtom Name="O" Symbol="O"/>
    <ScatteringPowerAtom Name="C" Symbol="C"/>
    <Atom Name="O1" ScattPow="O"><Par Name="x">0.25</Par></Atom>
    <AntiBumpDistance ScattPow1="O" ScattPow2="C">2.5</AntiBumpDistance>
  </Crystal>
</Varnex>)";

// Every object that lives in the registries, in order: what "as before" means.
std::vector<const void*> Objects() {
  std::vector<const void*> all;
  for (int i = 0; i < gCrystalRegistry.GetNb(); ++i) all.push_back(&gCrystalRegistry.GetObj(i));
  for (int i = 0; i < gDiffractionDataSingleCrystalRegistry.GetNb(); ++i)
    all.push_back(&gDiffractionDataSingleCrystalRegistry.GetObj(i));
  for (int i = 0; i < gPowderPatternRegistry.GetNb(); ++i) all.push_back(&gPowderPatternRegistry.GetObj(i));
  for (int i = 0; i < gPowderPatternComponentRegistry.GetNb(); ++i)
    all.push_back(&gPowderPatternComponentRegistry.GetObj(i));
  for (int i = 0; i < gOptimizationObjRegistry.GetNb(); ++i) all.push_back(&gOptimizationObjRegistry.GetObj(i));
  return all;
}

template <class T>
void DeleteAll(Varnex::ObjRegistry<T>& registry) {
  while (registry.GetNb() > 0) delete &registry.GetObj(registry.GetNb() - 1);
}

// Optimisation objects and patterns first: they name the others.
void DeleteEverything() {
  DeleteAll(gOptimizationObjRegistry);
  DeleteAll(gPowderPatternRegistry);
  DeleteAll(gPowderPatternComponentRegistry);
  DeleteAll(gDiffractionDataSingleCrystalRegistry);
  DeleteAll(gCrystalRegistry);
}

std::string Saved() {
  std::ostringstream os;
  Varnex::XMLVeskFileWriteGlobal(os);
  std::string text = os.str();
  const std::size_t start = text.find("Date=\"") + 6;
  return text.erase(start, text.find('"', start) - start);
}

void Load(const std::string& text) {
  std::istringstream is(text);
  Varnex::XMLVeskFileLoadAllObject(is, "fuzz.xml");
}

// A temporary folder for the whole run, removed when the process ends.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    char templ[] = "/tmp/drel-fuzz-load-XXXXXX";
    if (mkdtemp(templ) == nullptr) return;
    mPath = templ;
    mOld = std::filesystem::current_path().string();
    std::filesystem::current_path(mPath);
  }
  ~TemporaryFolder() {
    if (mPath.empty()) return;
    std::error_code ec;
    std::filesystem::current_path(mOld, ec);
    std::filesystem::remove_all(mPath, ec);
  }

 private:
  std::string mPath, mOld;
};

void EnterTemporaryFolder() { static TemporaryFolder folder; }

// Deletes every object when the entry returns: no input leaves any behind.
struct Cleanup {
  ~Cleanup() { DeleteEverything(); }
};

}  // namespace

void FuzzLoadInput(const std::uint8_t* data, std::size_t size) {
  FuzzQuiet quiet;
  EnterTemporaryFolder();
  DeleteEverything();
  const Cleanup cleanup;
  Load(kKept);
  const std::vector<const void*> before = Objects();
  const std::string savedBefore = Saved();
  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    Load(input);
  } catch (const Varnex::XMLInputError& e) {
    if (Objects() != before || Saved() != savedBefore)
      Fail("a refused file changed what was in memory", e.what());
    return;
  } catch (const std::exception& e) {
    Fail("the load let another exception out", e.what());
  } catch (...) {
    Fail("the load let another exception out", "(not a std::exception)");
  }
  std::string first;
  try {
    first = Saved();
  } catch (const std::exception& e) {
    Fail("an accepted file cannot be saved", e.what());
  }
  DeleteEverything();
  try {
    Load(first);
  } catch (const std::exception& e) {
    Fail("the program's own file does not load back", std::string(e.what()) + "\n" + first);
  }
  const std::string second = Saved();
  if (second != first) Fail("a file saved after loading differs", "-- first:\n" + first + "-- second:\n" + second);
}

}  // namespace DrelTest
