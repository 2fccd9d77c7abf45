// libFuzzer entry: arbitrary bytes into the tag reader and a small object's
// reader (see xml_fuzz_input.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/xml_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DrelTest::FuzzXmlInput(data, size);
  return 0;
}
