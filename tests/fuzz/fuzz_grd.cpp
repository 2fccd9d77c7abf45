// libFuzzer entry: arbitrary bytes into the ".grd" Fourier-map reader (see
// grd_fuzz_input.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/grd_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DrelTest::FuzzGrdInput(data, size);
  return 0;
}
