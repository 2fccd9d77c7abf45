// libFuzzer entry: arbitrary bytes into the model objects' element readers
// (see model_fuzz_input.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/model_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DrelTest::FuzzModelInput(data, size);
  return 0;
}
