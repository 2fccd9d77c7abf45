#ifndef DREL_TESTS_FUZZ_XML_FUZZ_INPUT_H
#define DREL_TESTS_FUZZ_XML_FUZZ_INPUT_H
#include <cstddef>
#include <cstdint>

namespace DrelTest {

// Feeds arbitrary bytes to the tag reader (every tag read must write and
// read back as itself) and to a small object's element reader. Malformed
// input may only end in XMLInputError; anything else (a crash, another
// exception, a tag that does not survive its own writer) aborts.
void FuzzXmlInput(const std::uint8_t* data, std::size_t size);

}  // namespace DrelTest

#endif
