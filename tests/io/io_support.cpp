/*
 * Shared machinery for the XML tests: a fixture that owns the work folder and the console capture,
 * and checks on what a load leaves in memory. ExpectRefused compares memory after a refused load
 * with a snapshot its caller took beforehand, so one snapshot can serve many cases. RoundTrip
 * saves, deletes and reloads, which destroys the objects a test still refers to.
 */
#include "io_support.h"

#include <fstream>
#include <iterator>

#include "core/XMLVeskTag.h"

namespace DrelTest {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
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
    // This failure is not fatal, so the comparisons of memory below still run.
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
  mFolder = new WorkFolder("drel-io");
  ASSERT_FALSE(mFolder->Path().empty());
  mCout = new CoutCapture();
}

std::string IoTest::RoundTrip() {
  const std::string first = SavedText();
  DeleteAllObjects();
  LoadText(first);
  EXPECT_EQ(SavedText(), first);
  return first;
}

void IoTest::TearDown() {
  DeleteAllObjects();
  delete mCout;
  delete mFolder;
}

}  // namespace DrelTest
