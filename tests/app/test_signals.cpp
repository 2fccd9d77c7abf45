// The batch run meeting signals and special outputs, as a separate process:
// an interrupt saves the best configuration and says so, a closed pipe or a
// file-size limit gives an error instead of a silent death, and an output
// that is a device or a FIFO is written into, never replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "optim/optim_fixture.h"

using namespace DrelTest;
namespace fs = std::filesystem;

namespace {

// Drel started in the background, its standard output into `outFile` (or
// the given descriptor), with an optional file-size limit.
pid_t StartDrel(const std::vector<std::string>& args, int outFd, rlim_t fileLimit = RLIM_INFINITY) {
  std::vector<std::string> all{DREL_EXE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, STDOUT_FILENO);
    const int err = open("drel.err", O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(err, STDERR_FILENO);
    if (fileLimit != RLIM_INFINITY) {
      const rlimit limit{fileLimit, fileLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    setenv("DREL_SEED", "7", 1);
    unsetenv("DISPLAY");
    execv(DREL_EXE, argv.data());
    _exit(127);
  }
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits, without assuming a speed, until the file holds the text.
bool WaitForText(const std::string& file, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadWholeFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::set<std::string> Entries() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
  return names;
}

// The saved output loads in a new run.
void ExpectLoads(const std::string& file) {
  const ProcessResult r =
      RunDrel({"--nogui", "--silent", "-i", file, "-n", "0", "-o", "again.xml"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  fs::remove("again.xml");
}

class BatchSignals : public ::testing::Test {
 protected:
  void SetUp() override { WriteInputFile("in.xml"); }
  TempDir mDir;
};

TEST_F(BatchSignals, AnInterruptStopsTheRunSavesTheBestAndExitsTwo) {
  struct Case {
    const char* name;
    std::vector<int> signals;
  };
  for (const Case& c : {Case{"SIGINT", {SIGINT}}, Case{"SIGTERM", {SIGTERM}},
                        Case{"two signals", {SIGTERM, SIGINT}}}) {
    SCOPED_TRACE(c.name);
    const int out = open("drel.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid =
        StartDrel({"--nogui", "-i", "in.xml", "-n", "2000000000", "-o", "out.xml"}, out);
    close(out);
    ASSERT_TRUE(WaitForText("drel.out", "Trial :")) << ReadWholeFile("drel.out");
    for (int s : c.signals) kill(pid, s);
    EXPECT_EQ(WaitExit(pid), 2);
    const std::string err = ReadWholeFile("drel.err");
    if (c.signals.size() == 1) {
      EXPECT_NE(err.find(std::string("interrupted by ") + c.name), std::string::npos) << err;
      EXPECT_NE(err.find("saved to \"out.xml\""), std::string::npos) << err;
      ExpectLoads("out.xml");
    } else {
      EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
    }
    // Nothing beside the input, the output and the logs: no temporary.
    std::set<std::string> expected{"in.xml", "drel.out", "drel.err"};
    if (fs::exists("out.xml")) expected.insert("out.xml");
    EXPECT_EQ(Entries(), expected);
    fs::remove("out.xml");
    fs::remove("drel.err");
  }
}

// "| head -1": the reader goes away early; the run goes on and saves.
TEST_F(BatchSignals, AClosedStandardOutputDoesNotEndTheRun) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t pid =
      StartDrel({"--nogui", "-i", "in.xml", "-n", "20000", "-o", "piped.xml"}, pipeFds[1]);
  close(pipeFds[1]);
  char c = 0;
  while (read(pipeFds[0], &c, 1) == 1 && c != '\n') {
  }
  close(pipeFds[0]);
  const int status = WaitExit(pid);
  EXPECT_TRUE(status == 0 || status == 2) << status;
  ExpectLoads("piped.xml");
}

// "ulimit -f": the save fails with its message and status 2, and leaves
// no temporary. The output goes through a pipe, which the limit does not
// cut short.
TEST_F(BatchSignals, AFileSizeLimitGivesTheWriteErrorAndStatusTwo) {
  const std::string zro2 = DREL_SOURCE_DIR "/examples/zro2.xml";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t pid =
      StartDrel({"--nogui", "-i", zro2, "-n", "10", "-o", "big.xml"}, pipeFds[1], 50 * 512);
  close(pipeFds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  EXPECT_EQ(WaitExit(pid), 2);
  EXPECT_NE(out.find("Could not write big.xml: File too large"), std::string::npos) << out;
  EXPECT_NE(ReadWholeFile("drel.err").find("could not be saved to \"big.xml\""), std::string::npos);
  EXPECT_EQ(Entries(), (std::set<std::string>{"in.xml", "drel.err"}));
}

// The output as a device or a FIFO: written into, left what it was. The
// device is made here (never the machine's own /dev/null).
TEST_F(BatchSignals, ADeviceOrAFifoAsOutputIsWrittenInto) {
  if (mknod("null", S_IFCHR | 0666, makedev(1, 3)) == 0) {
    const ProcessResult r =
        RunDrel({"--nogui", "--silent", "-i", "in.xml", "-n", "100", "-o", "null"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::is_character_file("null"));
  } else {
    std::cout << "no device made (needs root): only the FIFO is tried" << std::endl;
  }
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadWholeFile("pipe"); });
  const ProcessResult r =
      RunDrel({"--nogui", "--silent", "-i", "in.xml", "-n", "100", "-o", "pipe"});
  reader.join();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::is_fifo("pipe"));
  EXPECT_NE(received.find("<GlobalOptimObj Name=\"Search\""), std::string::npos);
}

}  // namespace
