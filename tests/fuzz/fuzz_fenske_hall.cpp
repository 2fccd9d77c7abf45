// libFuzzer entry: arbitrary bytes into the Fenske-Hall Z-matrix import
// (see fenske_hall_fuzz_input.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fenske_hall_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DrelTest::FuzzFenskeHallInput(data, size);
  return 0;
}
