#include "core/FileSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace Varnex {

namespace {

// The file a write to `path` must replace: the path itself, or for a
// symbolic link the file it names, through a chain of links as the system
// follows them (a link to a missing file names the file to create). False
// with errno set when the chain cannot be followed.
bool FollowLinks(std::string& path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) >= buffer.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string target(buffer.data(), static_cast<std::size_t>(n));
    // A relative target is relative to the link's folder.
    if (!target.empty() && target[0] != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  errno = ELOOP;
  return false;
}

const char kTemporaryMark[] = ".tmp";

// A fresh name beside `path` for the temporary, its last component within
// the file-name limit: the target's name is cut short to make room for the
// suffix.
std::string TemporaryName(const std::string& path, unsigned number) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string suffix =
      kTemporaryMark + std::to_string(getpid()) + "-" + std::to_string(number);
  constexpr std::size_t nameMax = NAME_MAX;
  return folder + name.substr(0, nameMax - suffix.size()) + suffix;
}

bool AllDigits(const std::string& s, std::size_t from, std::size_t to) {
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Removes the temporaries of `path` that a process left when it ended
// during its save (killed): the process named in the temporary's name is
// gone and nobody holds the temporary's lock. A save in progress keeps its
// temporary: its process runs, and its writer holds the lock (which also
// covers a writer whose process id this process cannot see).
void RemoveStaleTemporaries(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(dir)) {
    const std::string candidate = entry->d_name;
    const std::size_t mark = candidate.rfind(kTemporaryMark);
    if (mark == std::string::npos) continue;
    const std::size_t pidStart = mark + sizeof(kTemporaryMark) - 1;
    const std::size_t dash = candidate.find('-', pidStart);
    if (dash == std::string::npos || !AllDigits(candidate, pidStart, dash) ||
        !AllDigits(candidate, dash + 1, candidate.size()) || dash - pidStart > 9)
      continue;
    constexpr std::size_t nameMax = NAME_MAX;
    if (candidate.compare(0, mark, name, 0, nameMax - (candidate.size() - mark)) != 0 ||
        mark != std::min(name.size(), nameMax - (candidate.size() - mark)))
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(candidate.substr(pidStart, dash - pidStart)));
    if (pid == self || pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
    const std::string full = folder + candidate;
    const int fd = open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlink(full.c_str());
    close(fd);
  }
  closedir(dir);
}

// The temporaries being written, for a signal handler that ends the program
// at once: a slot is free (0), being filled (1) or names a temporary (2).
struct TemporarySlot {
  std::atomic<int> state{0};
  char name[PATH_MAX];
};
TemporarySlot sTemporaries[16];

// Registers a temporary; the slot to release, or null when none is free.
TemporarySlot* HoldTemporary(const std::string& name) {
  if (name.size() >= PATH_MAX) return nullptr;
  for (TemporarySlot& slot : sTemporaries) {
    int expected = 0;
    if (!slot.state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.state.store(2);
    return &slot;
  }
  return nullptr;
}

void ReleaseTemporary(TemporarySlot* slot) {
  if (slot != nullptr) slot->state.store(0);
}

// Writes all of the text to `fd`; errno on failure.
bool WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

void ReportFailure(const std::string& fileName, int err, const char* detail = "") {
  std::cout << "Could not write " << fileName << ": " << std::strerror(err) << detail << std::endl;
}

// A device or a FIFO takes the text as it comes; there is nothing to
// replace.
bool WriteIntoSpecialFile(const std::string& fileName, const std::string& target,
                          const std::string& text) {
  const int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    ReportFailure(fileName, errno);
    return false;
  }
  bool ok = WriteAll(fd, text);
  int err = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) ReportFailure(fileName, err);
  return ok;
}

}  // namespace

bool WriteFileReplacing(const std::string& fileName, const std::string& text) {
  static std::atomic<unsigned> counter{0};
  std::string target = fileName;
  if (!FollowLinks(target)) {
    ReportFailure(fileName, errno);
    return false;
  }
  struct stat old;
  const bool replacing = stat(target.c_str(), &old) == 0;
  if (replacing && (S_ISCHR(old.st_mode) || S_ISFIFO(old.st_mode)))
    return WriteIntoSpecialFile(fileName, target, text);
  if (replacing && !S_ISREG(old.st_mode)) {
    std::cout << "Could not write " << fileName
              << ": it is not a regular file (only a file, a character device or a FIFO can be "
                 "written)"
              << std::endl;
    return false;
  }
  RemoveStaleTemporaries(target);
  std::string tmpName;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmpName = TemporaryName(target, counter++);
    fd = open(tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    ReportFailure(fileName, errno);
    return false;
  }
  TemporarySlot* slot = HoldTemporary(tmpName);
  // Held while the temporary is written: a clean-up by a process that
  // cannot see ours (another process-id namespace) leaves it alone.
  (void)flock(fd, LOCK_EX);
  // The replaced file's permissions carry over (a file system without
  // them still gets the text).
  if (replacing) (void)fchmod(fd, old.st_mode & 07777);
  bool ok = WriteAll(fd, text);
  int err = ok ? 0 : errno;
  if (ok && fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && std::rename(tmpName.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) unlink(tmpName.c_str());
  ReleaseTemporary(slot);
  if (!ok) ReportFailure(fileName, err, " (the previous file, if any, is unchanged)");
  return ok;
}

std::string CreateNewFile(const std::string& stem, const std::string& extension) {
  for (int k = 1; k < 10000; ++k) {
    const std::string name = stem + (k == 1 ? "" : "-" + std::to_string(k)) + extension;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return name;
    }
    if (errno != EEXIST) return "";
  }
  errno = EEXIST;
  return "";
}

void RemoveTemporariesInProgress() noexcept {
  for (TemporarySlot& slot : sTemporaries)
    if (slot.state.load() == 2) unlink(slot.name);
}

}  // namespace Varnex
