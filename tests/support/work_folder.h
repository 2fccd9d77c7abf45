#ifndef DREL_TESTS_SUPPORT_WORK_FOLDER_H
#define DREL_TESTS_SUPPORT_WORK_FOLDER_H
// A temporary working folder for tests and fuzz entries (no test framework
// needed).
#include <string>

namespace DrelTest {

// While it lives, the working folder is a fresh one under /tmp named from
// the prefix; at the end the old working folder comes back and the fresh
// one goes with all it holds. Path() is empty when no folder could be made
// (the working folder then stays as it was).
class WorkFolder {
 public:
  explicit WorkFolder(const std::string& prefix);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::string& Path() const { return mPath; }

 private:
  std::string mPath;
  std::string mOld;
};

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace DrelTest

#endif
