#ifndef DREL_TESTS_FUZZ_HKL_FUZZ_INPUT_H
#define DREL_TESTS_FUZZ_HKL_FUZZ_INPUT_H
#include <cstddef>
#include <cstdint>
#include <string>

namespace DrelTest {

// Reads the file with one of the two single-crystal reflection readers
// ("h k l Iobs", or "h k l Iobs sigma" after skipLines header lines) into a
// data set that already holds two reflections. Aborts when:
//  - anything but VarnexException leaves the reader;
//  - a refused file changed the data set;
//  - an accepted file gives no reflection, more than nbRefl, a reflection
//    without its Iobs, sigma or weight, or a value that is not finite, or a
//    negative weight.
void FuzzHklFile(const std::string& file, bool withSigma, int skipLines, long nbRefl);

// libFuzzer entry: the first byte picks the reader (bit 0), the header
// lines to skip (bits 1-2) and the row count asked (bits 3-7: 1 to 32, or
// 500 for 0); the rest is the file.
void FuzzHklInput(const std::uint8_t* data, std::size_t size);

}  // namespace DrelTest

#endif
