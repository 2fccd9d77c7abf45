#include "core/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/VarnexException.h"

namespace Varnex {

namespace {

std::string Kind(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISFIFO(mode)) return "it is a pipe (FIFO), not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

std::string SizeText(std::uintmax_t bytes) {
  if (bytes < 1024 * 1024) return std::to_string(bytes) + " bytes";
  return std::to_string(bytes / (1024 * 1024)) + " MB";
}

// The reason a file with this status cannot be read, empty when it can.
std::string Refusal(const struct stat& st, std::uintmax_t maxBytes) {
  if (!S_ISREG(st.st_mode)) return Kind(st.st_mode);
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (maxBytes != 0 && size > maxBytes)
    return "the file holds " + SizeText(size) + ", more than the " + SizeText(maxBytes) + " a data file may hold";
  return {};
}

// Closes the descriptor when it goes.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string DataFileRefusal(const std::string& fileName, std::uintmax_t maxBytes) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return std::strerror(errno);
  return Refusal(st, maxBytes);
}

void RequireRegularFile(const std::string& fileName, const std::string& openError, std::uintmax_t maxBytes) {
  const std::string why = DataFileRefusal(fileName, maxBytes);
  if (!why.empty()) ThrowVarnexInputError(openError + fileName + ": " + why);
}

std::string ReadDataFile(const std::string& fileName, const std::string& openError, std::uintmax_t maxBytes) {
  // Non-blocking, so that opening a FIFO returns at once; the check below
  // refuses it.
  const Descriptor d{::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  // A file that cannot be opened keeps the importers' message as it was.
  if (d.fd < 0) ThrowVarnexInputError(openError + fileName);
  struct stat st {};
  if (::fstat(d.fd, &st) != 0) ThrowVarnexInputError(openError + fileName + ": " + std::strerror(errno));
  const std::string why = Refusal(st, maxBytes);
  if (!why.empty()) ThrowVarnexInputError(openError + fileName + ": " + why);
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(d.fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowVarnexInputError(openError + fileName + ": the file cannot be read: " + std::strerror(errno));
    }
    text.append(buffer, static_cast<std::size_t>(n));
    // A file that grows while it is read is held to the same limit.
    if (maxBytes != 0 && text.size() > maxBytes)
      ThrowVarnexInputError(openError + fileName + ": the file grows beyond the " + SizeText(maxBytes) +
                            " a data file may hold");
  }
  DropByteOrderMark(text);
  return text;
}

void DropByteOrderMark(std::string& text) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
}

}  // namespace Varnex
