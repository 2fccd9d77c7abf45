#ifndef DREL_TESTS_FUZZ_LOAD_FUZZ_INPUT_H
#define DREL_TESTS_FUZZ_LOAD_FUZZ_INPUT_H
#include <cstddef>
#include <cstdint>

namespace DrelTest {

// Feeds arbitrary bytes to the whole-file load, as a file, beside a small
// piece of work already in memory (a crystal "Keep" with powers O and C,
// which loaded elements may name). Aborts when:
//  - anything but XMLInputError leaves the load;
//  - a refused file changed what was in memory (its objects, or their
//    saved text);
//  - an accepted file cannot be saved, or its saved text does not load
//    back into an empty memory to save as the same text.
// The exception dump is off; the entry works in a temporary folder of its
// own, so nothing it may write lands in the caller's.
void FuzzLoadInput(const std::uint8_t* data, std::size_t size);

}  // namespace DrelTest

#endif
