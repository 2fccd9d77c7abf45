#ifndef VARNEX_CORE_INPUTFILE_H
#define VARNEX_CORE_INPUTFILE_H
// Opening the user's data files. Only a regular file is read: a FIFO, a
// device or a folder would block for ever or never end, so each is refused
// with a message before anything is read.
#include <cstdint>
#include <string>

namespace Varnex {

// The largest text file of observed data (pattern, background, reflection
// list) a reader takes: far above any real data set, far below what would
// exhaust the memory.
constexpr std::uintmax_t kMaxDataFileSize = std::uintmax_t{1} << 30;

// Why the path cannot be read as a data file (it is missing, not a regular
// file, or, when maxBytes is not 0, larger than maxBytes); empty when it can.
std::string DataFileRefusal(const std::string& fileName, std::uintmax_t maxBytes = 0);

// Refuses, with VarnexInputError "<openError><fileName>: <why>", a path that
// is not a regular file (missing, a folder, a FIFO, a device) or, when
// maxBytes is not 0, one larger than maxBytes.
void RequireRegularFile(const std::string& fileName, const std::string& openError, std::uintmax_t maxBytes = 0);

// The whole content of a regular file of at most maxBytes, read through the
// descriptor that was checked (so the file cannot be swapped for a FIFO in
// between); a leading UTF-8 byte-order mark is dropped. Every refusal is a
// VarnexInputError starting "<openError><fileName>".
std::string ReadDataFile(const std::string& fileName, const std::string& openError,
                         std::uintmax_t maxBytes = kMaxDataFileSize);

// Drops a UTF-8 byte-order mark at the start of text.
void DropByteOrderMark(std::string& text);

}  // namespace Varnex

#endif
