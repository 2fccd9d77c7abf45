// Files written whole: the replacing save every writer uses.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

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

// A device or a FIFO is written into and stays what it was: "-o /dev/null"
// discards the output instead of replacing the device with a file. The
// devices are made in the test's folder, never the machine's own.
TEST_F(FileSave, DevicesAndFifosAreWrittenIntoNotReplaced) {
  const fs::path null = mDir / "null", full = mDir / "full";
  if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make device files here (needs root)";
  ASSERT_TRUE(WriteFileReplacing(null.string(), std::string(100000, 'x')));
  EXPECT_TRUE(fs::is_character_file(null));
  {
    DrelTest::CoutCapture out;
    EXPECT_FALSE(WriteFileReplacing(full.string(), "text"));
    EXPECT_NE(out.str().find("Could not write " + full.string()), std::string::npos) << out.str();
  }
  EXPECT_TRUE(fs::is_character_file(full));
  EXPECT_EQ(NbEntries(mDir), 2);
}

TEST_F(FileSave, FifoIsWrittenInto) {
  const fs::path fifo = mDir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string text(200000, 'f');
  std::string received;
  std::thread reader([&] { received = Read(fifo); });
  EXPECT_TRUE(WriteFileReplacing(fifo.string(), text));
  reader.join();
  EXPECT_EQ(received, text);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(NbEntries(mDir), 1);
}

TEST_F(FileSave, OtherTargetsThatAreNotFilesAreRefused) {
  fs::create_directories(mDir / "folder");
  DrelTest::CoutCapture out;
  EXPECT_FALSE(WriteFileReplacing((mDir / "folder").string(), "text"));
  EXPECT_NE(out.str().find("not a regular file"), std::string::npos) << out.str();
  EXPECT_TRUE(fs::is_directory(mDir / "folder"));
  EXPECT_EQ(NbEntries(mDir), 1);
}

// A save that fails half-way (here the file-size limit, with SIGXFSZ
// ignored as the batch run does) removes its temporary and keeps the old
// file.
TEST_F(FileSave, FailedWriteRemovesItsTemporary) {
  const fs::path f = mDir / "out.xml";
  Write(f, "old");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(WriteFileReplacing(f.string(), std::string(100000, 'x')) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(Read(f), "old");
  EXPECT_EQ(NbEntries(mDir), 1);
}

// A temporary whose process has ended (killed in its save) goes at the next
// save of the same target; one of a process still running, and those of
// other targets, stay.
TEST_F(FileSave, StaleTemporariesOfTheTargetAreRemoved) {
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone), alive = std::to_string(getppid());
  const std::string longName(250, 'n');
  const std::string longTemporary = longName.substr(0, 255 - 6 - dead.size()) + ".tmp" + dead + "-0";
  for (const std::string& name :
       {"out.xml.tmp" + dead + "-0", "out.xml.tmp" + dead + "-17", "out.xml.tmp" + alive + "-0",
        "other.xml.tmp" + dead + "-0", "out.xml.tmp" + dead, longTemporary})
    Write(mDir / name, "partial");
  ASSERT_TRUE(WriteFileReplacing((mDir / "out.xml").string(), "new"));
  ASSERT_TRUE(WriteFileReplacing((mDir / longName).string(), "new"));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(mDir)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"out.xml", longName, "out.xml.tmp" + alive + "-0",
                                         "other.xml.tmp" + dead + "-0", "out.xml.tmp" + dead}));
}

TEST_F(FileSave, NewFilesGetNamesOfTheirOwn) {
  const std::string stem = (mDir / "dump").string();
  EXPECT_EQ(CreateNewFile(stem, ".xml"), stem + ".xml");
  EXPECT_EQ(CreateNewFile(stem, ".xml"), stem + "-2.xml");
  EXPECT_EQ(CreateNewFile(stem, ".xml"), stem + "-3.xml");
  EXPECT_EQ(CreateNewFile(stem, ".out"), stem + ".out");
  EXPECT_EQ(CreateNewFile((mDir / "none" / "x").string(), ".xml"), "");
}

}  // namespace
