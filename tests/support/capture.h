#ifndef DREL_TESTS_CAPTURE_H
#define DREL_TESTS_CAPTURE_H
// Captures what is written to std::cout while the object lives.
#include <iostream>
#include <sstream>
#include <string>

namespace DrelTest {

class CoutCapture {
 public:
  CoutCapture();
  ~CoutCapture();
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;
  // Everything written so far, without the container allocation report
  // lines ("vect-Alloc."), which the containers print at any trace level.
  std::string str() const;
  // Everything written so far, as written.
  std::string raw() const { return mBuf.str(); }
  void clear() { mBuf.str(""); }

 private:
  std::ostringstream mBuf;
  std::streambuf* mOld;
};

// Drops the lines that contain "vect-Alloc." from a text.
std::string DropAllocLines(const std::string& text);

}  // namespace DrelTest

#endif
