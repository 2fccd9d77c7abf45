#include "core/FileSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A fresh name beside `path` for the temporary, its last component within
// the file-name limit: the target's name is cut short to make room for the
// suffix.
std::string TemporaryName(const std::string& path, unsigned number) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string suffix = ".tmp" + std::to_string(getpid()) + "-" + std::to_string(number);
  constexpr std::size_t nameMax = NAME_MAX;
  return folder + name.substr(0, nameMax - suffix.size()) + suffix;
}

}  // namespace

bool WriteFileReplacing(const std::string& fileName, const std::string& text) {
  static std::atomic<unsigned> counter{0};
  std::string target = fileName;
  if (!FollowLinks(target)) {
    std::cout << "Could not write " << fileName << ": " << std::strerror(errno) << std::endl;
    return false;
  }
  struct stat old;
  const bool replacing = stat(target.c_str(), &old) == 0;
  std::string tmpName;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmpName = TemporaryName(target, counter++);
    fd = open(tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    std::cout << "Could not write " << fileName << ": " << std::strerror(errno) << std::endl;
    return false;
  }
  // The replaced file's permissions carry over (a file system without
  // them still gets the text).
  if (replacing) (void)fchmod(fd, old.st_mode & 07777);
  const char* p = text.data();
  std::size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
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
  if (!ok) {
    unlink(tmpName.c_str());
    std::cout << "Could not write " << fileName << ": " << std::strerror(err)
              << " (the previous file, if any, is unchanged)" << std::endl;
  }
  return ok;
}

}  // namespace Varnex
