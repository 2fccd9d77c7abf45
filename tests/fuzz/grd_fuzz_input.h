#ifndef DREL_TESTS_FUZZ_GRD_FUZZ_INPUT_H
#define DREL_TESTS_FUZZ_GRD_FUZZ_INPUT_H
#include <cstddef>
#include <cstdint>

namespace DrelTest {

// Feeds arbitrary bytes, as a ".grd" Fourier-map file, to the import of a
// map that already holds a grid. Aborts when a refused file changed the map,
// when an accepted one has sizes beyond the caps or values that are not
// finite, when it does not write out and read back as the same grid, or when
// its iso-surface over the cell has more than five triangles a cell or a
// corner that is not finite.
void FuzzGrdInput(const std::uint8_t* data, std::size_t size);

}  // namespace DrelTest

#endif
