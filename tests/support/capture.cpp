#include "support/capture.h"

namespace DrelTest {

CoutCapture::CoutCapture() : mOld(std::cout.rdbuf(mBuf.rdbuf())) {}

CoutCapture::~CoutCapture() { std::cout.rdbuf(mOld); }

std::string CoutCapture::str() const { return DropAllocLines(mBuf.str()); }

std::string DropAllocLines(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("vect-Alloc.") != std::string::npos) continue;
    out += line;
    if (!in.eof()) out += '\n';
  }
  if (!text.empty() && text.back() == '\n' && (out.empty() || out.back() != '\n')) out += '\n';
  return out;
}

}  // namespace DrelTest
