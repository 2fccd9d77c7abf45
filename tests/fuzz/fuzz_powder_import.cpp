// libFuzzer entry: arbitrary bytes into the readers of observed data from
// text files (see powder_import_fuzz_input.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/powder_import_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DrelTest::FuzzPowderImportInput(data, size);
  return 0;
}
