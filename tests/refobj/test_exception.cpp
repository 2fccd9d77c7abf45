// The library exception (message, console lines, one dump through the save
// hook) and the user-message hook.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/FileSave.h"
#include "core/Hooks.h"
#include "core/VarnexException.h"
#include "support/capture.h"
#include "support/work_folder.h"

using namespace Varnex;
namespace fs = std::filesystem;

namespace {

// "Varnex" + "%Y-%m-%d_%H-%M-%S" + ".xml"
bool IsDatedName(const std::string& name) {
  // Each # stands for one digit and the other characters must match as they are. A numbered name
  // ending in -2.xml is two characters longer and is refused by the size check.
  const std::string pattern = "Varnex####-##-##_##-##-##.xml";
  if (name.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != pattern[i])
      return false;
  return true;
}

// Dumps go to a private folder, and the save hook is restored afterwards.
class ExceptionDump : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = std::make_unique<DrelTest::WorkFolder>("drel-refobj");
    ASSERT_FALSE(mFolder->Path().empty());
    mDir = mFolder->Path();
    sSaved.clear();
    // A null hook means that an exception dumps nothing until a test installs a save function of
    // its own.
    mOldHook = SetSaveAllObjectsHook(nullptr);
  }
  void TearDown() override {
    SetSaveAllObjectsHook(mOldHook);
    mFolder.reset();
  }

  // WriteFile, Fail and ThrowInside act as a save that works, returns false or throws. They are
  // static, so they can be installed as plain functions, and they note the names they get in the
  // static sSaved.
  static bool WriteFile(const std::string& name) {
    sSaved.push_back(name);
    std::ofstream(name) << "<Varnex/>\n";
    return true;
  }
  static bool Fail(const std::string& name) {
    sSaved.push_back(name);
    return false;
  }
  static bool ThrowInside(const std::string& name) {
    sSaved.push_back(name);
    throw VarnexException("inner");
  }

  static std::vector<std::string> sSaved;
  std::unique_ptr<DrelTest::WorkFolder> mFolder;
  fs::path mDir;
  SaveAllObjectsFunction mOldHook = nullptr;
};
std::vector<std::string> ExceptionDump::sSaved;

TEST_F(ExceptionDump, KeepsAndPrintsItsMessageWithoutDumpWhenNoSaveExists) {
  DrelTest::CoutCapture cap;
  // The object is built and not thrown: printing belongs to the constructor.
  VarnexException e("RefinableObj::Something(): went wrong");
  EXPECT_STREQ(e.what(), "RefinableObj::Something(): went wrong");
  EXPECT_EQ(cap.str(), "Halvex ++ exception thrown!!\n  Message: RefinableObj::Something(): went wrong\n");
  cap.clear();
  VarnexException empty("");
  EXPECT_EQ(cap.str(), "Halvex ++ exception thrown!!\n  Message: \n");
  EXPECT_TRUE(fs::is_empty(mDir));
}

// The error helper writes its pieces as the concatenations it replaced did:
// ints as std::to_string, texts as they stand; it throws exactly once.
TEST_F(ExceptionDump, ThrowHelperFormatsLikeTheConcatenationItReplaces) {
  DrelTest::CoutCapture cap;
  const std::string name = "Cl1";
  const long row = -12;
  // Above the largest signed 32-bit value, 2147483647, so a detour through int would show up as
  // another number. The char passed below must come out as the letter c, not as its code.
  const unsigned long index = 4000000000UL;
  try {
    ThrowVarnexException("X::F(): row ", row, " of ", name, " (", index, " rows) ", 'c', "!");
    FAIL() << "no exception";
  } catch (const VarnexException& e) {
    const std::string expected = "X::F(): row " + std::to_string(row) + " of " + name + " (" +
                                 std::to_string(index) + " rows) c!";
    EXPECT_EQ(e.what(), expected);
    EXPECT_EQ(cap.str(), "Halvex ++ exception thrown!!\n  Message: " + expected + "\n");
  }
  EXPECT_TRUE(fs::is_empty(mDir));
}

TEST_F(ExceptionDump, DumpsToDatedFileAndNeverOverwritesOne) {
  SetSaveAllObjectsHook(&WriteFile);
  DrelTest::CoutCapture cap;
  try {
    throw VarnexException("first");
  } catch (const VarnexException&) {
  }
  // One save for one exception: throwing and catching it adds none.
  ASSERT_EQ(sSaved.size(), 1u);
  EXPECT_TRUE(IsDatedName(sSaved[0])) << sSaved[0];
  EXPECT_EQ(cap.str(), "Halvex ++ exception thrown!!\n  Message: first\n"
                       "Attempting to save Varnex++ environment to file:" + sSaved[0] + "\n");

  // Same second (retried until it is): the second dump takes "-2".
  for (int attempt = 0; attempt < 5; ++attempt) {
    sSaved.clear();
    // The folder is emptied before each attempt so that the first dump can take the plain dated
    // name even within the same second as the last attempt.
    for (const auto& f : fs::directory_iterator(mDir)) fs::remove(f.path());
    VarnexException a("a");
    VarnexException b("b");
    ASSERT_EQ(sSaved.size(), 2u);
    // Cuts the four characters of .xml. If b falls in the next second its name does not start with
    // this base, and the pair is tried again, up to five times in all.
    const std::string base = sSaved[0].substr(0, sSaved[0].size() - 4);
    if (sSaved[1].compare(0, base.size(), base) != 0) continue;  // the second ticked over
    EXPECT_EQ(sSaved[1], base + "-2.xml");
    EXPECT_TRUE(fs::exists(sSaved[0]));
    EXPECT_TRUE(fs::exists(sSaved[1]));
    return;
  }
  FAIL() << "never got two dumps within one second";
}

// Processes raising an error in one folder at the same moment each keep a
// dump: a name is taken by creating the file, not by looking first.
bool SaveWithPid(const std::string& name) {
  // The process id makes each content different, so a dump overwritten by another process would
  // show as a lost entry.
  return WriteFileReplacing(name, "<Varnex pid=\"" + std::to_string(getpid()) + "\"/>\n");
}

TEST_F(ExceptionDump, ProcessesSideBySideEachKeepTheirDump) {
  constexpr int kProcesses = 15;
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child closes its own copy of the write end; otherwise its read would wait for itself
      // and never see the pipe close.
      close(start[1]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      char c;
      (void)!read(start[0], &c, 1);  // all start when the pipe closes
      SetSaveAllObjectsHook(&SaveWithPid);
      VarnexException e("side by side");
      // _exit leaves without running the rest of the test, the fixture's TearDown or exit
      // handlers, so a child cannot remove the folder that the others still use.
      _exit(0);
    }
    children.push_back(child);
  }
  close(start[0]);
  // Closing the parent's write end, the last one open, lets the waiting children go on together.
  close(start[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> contents;
  int dumps = 0;
  for (const auto& f : fs::directory_iterator(mDir)) {
    ++dumps;
    std::ifstream in(f.path());
    contents.insert(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  EXPECT_EQ(dumps, kProcesses);
  // The file count shows that no dump is missing, the set of contents that no two files hold the
  // same text.
  EXPECT_EQ(contents.size(), static_cast<std::size_t>(kProcesses));
}

TEST_F(ExceptionDump, ExceptionDuringTheDumpDoesNotDumpAgain) {
  SetSaveAllObjectsHook(&ThrowInside);
  DrelTest::CoutCapture cap;
  VarnexException outer("outer");
  EXPECT_EQ(sSaved.size(), 1u) << "the inner exception starts no second dump";
  // The inner message falls between the attempt and the failure line: the save function throws
  // while the outer constructor runs, and the constructor catches that and reports a failed save.
  EXPECT_EQ(cap.str(),
            "Halvex ++ exception thrown!!\n  Message: outer\n"
            "Attempting to save Varnex++ environment to file:" + sSaved[0] + "\n"
            "Halvex ++ exception thrown!!\n  Message: inner\n"
            "Sorry, failed to save Varnex++ environment\n");
  // The guard is released: a later exception dumps again.
  SetSaveAllObjectsHook(&WriteFile);
  VarnexException later("later");
  EXPECT_EQ(sSaved.size(), 2u);
}

TEST_F(ExceptionDump, FailedSaveIsReported) {
  SetSaveAllObjectsHook(&Fail);
  DrelTest::CoutCapture cap;
  VarnexException e("x");
  EXPECT_NE(cap.str().find("Sorry, failed to save Varnex++ environment\n"), std::string::npos);
}

std::vector<std::string> gShown;
void Remember(const std::string& text) { gShown.push_back(text); }

TEST(InformUserHook, DefaultsToStandardOutputOneLinePerMessage) {
  ASSERT_EQ(InformUserHook.load(), &InformUserStdOut);
  {
    DrelTest::CoutCapture cap;
    (*InformUserHook)("first");
    InformUserHook("second");
    EXPECT_EQ(cap.str(), "first\nsecond\n");
  }
  InformUserHook = &Remember;
  {
    DrelTest::CoutCapture cap;
    InformUserHook("to the window");
    EXPECT_EQ(cap.str(), "");
  }
  // The hook is shared by the whole process, so the default goes back before later tests run.
  InformUserHook = &InformUserStdOut;
  EXPECT_EQ(gShown, (std::vector<std::string>{"to the window"}));
}

}  // namespace
