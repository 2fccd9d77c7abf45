// libFuzzer entry: arbitrary bytes into the two single-crystal reflection
// readers (see hkl_fuzz_input.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/hkl_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DrelTest::FuzzHklInput(data, size);
  return 0;
}
