// libFuzzer entry: arbitrary bytes into the whole-file load (see
// load_fuzz_input.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/load_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DrelTest::FuzzLoadInput(data, size);
  return 0;
}
