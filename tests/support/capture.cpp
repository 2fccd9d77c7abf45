/*
 * Swaps the stream buffer of std::cout for its own and puts the old one back on destruction, so
 * nested captures must end in reverse order.
 */
#include "support/capture.h"

namespace DrelTest {

CoutCapture::CoutCapture() : mOld(std::cout.rdbuf(mBuf.rdbuf())) {}

CoutCapture::~CoutCapture() { std::cout.rdbuf(mOld); }

std::string CoutCapture::str() const { return DropAllocLines(mBuf.str()); }

std::string DropAllocLines(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    // A last line without a newline is kept as it is.
    const size_t stop = (nl == std::string::npos) ? text.size() : nl + 1;
    const std::string line = text.substr(pos, stop - pos);
    if (line.find("vect-Alloc.") == std::string::npos) out += line;
    pos = stop;
  }
  return out;
}

}  // namespace DrelTest
