/*
 * Loads a small known crystal, then the input on top of it, and judges the outcome by the objects
 * in memory and their saved text. A refusal must leave both as they were. After an acceptance the
 * state is saved, memory is emptied, and the saved text is loaded and saved again for comparison.
 * Objects can outlive a call, so each run clears them at both ends.
 */
#include "fuzz/load_fuzz_input.h"

#include <string>
#include <vector>

#include "core/XMLVeskTag.h"
#include "fuzz/fuzz_support.h"
#include "support/loaded_objects.h"
#include "support/work_folder.h"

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

// For the whole run, so nothing a loaded file writes lands in the caller's
// folder; removed when the process ends.
void EnterTemporaryFolder() { static WorkFolder folder("drel-fuzz-load"); }

// Deletes every object when the entry returns: no input leaves any behind.
struct Cleanup {
  ~Cleanup() { DeleteAllObjects(); }
};

}  // namespace

void FuzzLoadInput(const std::uint8_t* data, std::size_t size) {
  FuzzQuiet quiet;
  EnterTemporaryFolder();
  DeleteAllObjects();
  // Declared after quiet and so destroyed before it: the deletion still runs with output dropped,
  // on each return path.
  const Cleanup cleanup;
  LoadText(kKept, "fuzz.xml");
  // Addresses show whether the objects themselves were replaced; the saved text shows whether
  // their contents changed.
  const std::vector<const void*> before = TopLevelObjects();
  const std::string savedBefore = SavedText();
  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    LoadText(input, "fuzz.xml");
  } catch (const Varnex::XMLInputError& e) {
    if (TopLevelObjects() != before || SavedText() != savedBefore)
      Fail("a refused file changed what was in memory", e.what());
    return;
  } catch (const std::exception& e) {
    Fail("the load let another exception out", e.what());
  } catch (...) {
    Fail("the load let another exception out", "(not a std::exception)");
  }
  std::string first;
  try {
    first = SavedText();
  } catch (const std::exception& e) {
    Fail("an accepted file cannot be saved", e.what());
  }
  // Without this the reload would meet the objects already there, and the second text would not
  // stand for the saved file alone.
  DeleteAllObjects();
  try {
    LoadText(first, "fuzz.xml");
  } catch (const std::exception& e) {
    Fail("the program's own file does not load back", std::string(e.what()) + "\n" + first);
  }
  const std::string second = SavedText();
  if (second != first) Fail("a file saved after loading differs", "-- first:\n" + first + "-- second:\n" + second);
}

}  // namespace DrelTest
