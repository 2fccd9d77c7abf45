#ifndef DREL_TESTS_FUZZ_FENSKE_HALL_FUZZ_INPUT_H
#define DREL_TESTS_FUZZ_FENSKE_HALL_FUZZ_INPUT_H
#include <cstddef>
#include <cstdint>

namespace DrelTest {

// Feeds arbitrary bytes, as a Fenske-Hall Z-matrix file, to the import of a
// Z-matrix scatterer in a crystal with the powers C, N, O and H. Aborts
// when anything but VarnexException leaves the import, when a refused file
// left rows, parameters or scattering powers behind, or when an accepted
// file, exported, does not import into a fresh scatterer and export as the
// same text. The exception dump is off.
void FuzzFenskeHallInput(const std::uint8_t* data, std::size_t size);

}  // namespace DrelTest

#endif
