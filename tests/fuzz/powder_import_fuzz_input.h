#ifndef DREL_TESTS_FUZZ_POWDER_IMPORT_FUZZ_INPUT_H
#define DREL_TESTS_FUZZ_POWDER_IMPORT_FUZZ_INPUT_H
#include <cstddef>
#include <cstdint>

namespace DrelTest {

// Writes arbitrary bytes to a scratch file and reads it with every reader
// of observed data from text files: the nine powder-pattern importers (the
// two 2theta lists after 0 and 1 skipped lines) into a pattern that already
// holds data, the user background file of a background component, and the
// single-crystal "h k l Iobs" and "h k l Iobs sigma" lists into a data set
// that already holds reflections. Aborts when:
//  - anything but VarnexException leaves a reader;
//  - a refused file changed the object's data (or the pattern's grid clock);
//  - an accepted pattern breaks the pattern's invariants (at least two
//    points, a positive step, intensities, sigmas and weights for every
//    point, all finite, weights not negative), or its text table cannot be
//    written; an accepted background is not in ascending 2theta.
// The exception dump is off.
void FuzzPowderImportInput(const std::uint8_t* data, std::size_t size);

}  // namespace DrelTest

#endif
