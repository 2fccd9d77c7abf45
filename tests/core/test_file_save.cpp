// Files written whole: the replacing save every writer uses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/FileSave.h"
#include "support/capture.h"

using namespace Varnex;
namespace fs = std::filesystem;

namespace {

class FileSave : public ::testing::Test {
 protected:
  void SetUp() override {
    mDir = fs::temp_directory_path() /
           ("drel-filesave-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(mDir);
    fs::create_directories(mDir);
  }
  void TearDown() override { fs::remove_all(mDir); }
  static std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  // Nothing but the files the test made: no temporary is left behind.
  int NbEntries(const fs::path& dir) const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) (void)e, ++n;
    return n;
  }
  fs::path mDir;
};

TEST_F(FileSave, NewAndReplacedFiles) {
  const fs::path f = mDir / "a.xml";
  ASSERT_TRUE(WriteFileReplacing(f.string(), "one"));
  EXPECT_EQ(Read(f), "one");
  ASSERT_TRUE(WriteFileReplacing(f.string(), "two"));
  EXPECT_EQ(Read(f), "two");
  EXPECT_EQ(NbEntries(mDir), 1);
  // A folder that does not exist: refused with a message, nothing written.
  DrelTest::CoutCapture out;
  EXPECT_FALSE(WriteFileReplacing((mDir / "none" / "b.xml").string(), "x"));
  EXPECT_NE(out.str().find("Could not write"), std::string::npos);
}

// A link is written through: the file it names gets the text, the link
// stays a link (it was replaced by a regular file, leaving its target
// stale), also along a chain of relative links into another folder, and
// for a link to a file not made yet.
TEST_F(FileSave, SymbolicLinksAreWrittenThrough) {
  fs::create_directories(mDir / "data");
  const fs::path real = mDir / "data" / "work.xml";
  Write(real, "old");
  fs::create_symlink("data/work.xml", mDir / "link1");
  fs::create_symlink("link1", mDir / "link2");
  ASSERT_TRUE(WriteFileReplacing((mDir / "link2").string(), "new"));
  EXPECT_TRUE(fs::is_symlink(mDir / "link2"));
  EXPECT_TRUE(fs::is_symlink(mDir / "link1"));
  EXPECT_EQ(Read(real), "new");
  EXPECT_EQ(NbEntries(mDir / "data"), 1);

  fs::create_symlink(mDir / "data" / "later.xml", mDir / "dangling");
  ASSERT_TRUE(WriteFileReplacing((mDir / "dangling").string(), "made"));
  EXPECT_TRUE(fs::is_symlink(mDir / "dangling"));
  EXPECT_EQ(Read(mDir / "data" / "later.xml"), "made");

  fs::create_symlink("loop", mDir / "loop");
  DrelTest::CoutCapture out;
  EXPECT_FALSE(WriteFileReplacing((mDir / "loop").string(), "x"));
}

TEST_F(FileSave, ReplacedFileKeepsItsPermissionBits) {
  const fs::path f = mDir / "private.xml";
  Write(f, "old");
  ASSERT_EQ(chmod(f.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileReplacing(f.string(), "new"));
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(chmod(f.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileReplacing(f.string(), "newer"));
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// A legal name of 250 bytes (the limit is 255) failed with "File name too
// long": the temporary's name had the suffix added to it.
TEST_F(FileSave, LongFileNames) {
  for (const std::size_t length : {250u, 255u}) {
    SCOPED_TRACE(length);
    const fs::path f = mDir / std::string(length, 'n');
    ASSERT_TRUE(WriteFileReplacing(f.string(), "text"));
    ASSERT_TRUE(WriteFileReplacing(f.string(), "again"));
    EXPECT_EQ(Read(f), "again");
  }
  EXPECT_EQ(NbEntries(mDir), 2);
}

}  // namespace
