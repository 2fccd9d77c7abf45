#ifndef DREL_TESTS_FUZZ_MODEL_FUZZ_INPUT_H
#define DREL_TESTS_FUZZ_MODEL_FUZZ_INPUT_H
#include <cstddef>
#include <cstdint>

namespace DrelTest {

// Feeds arbitrary bytes, as one XML stream, to the model objects' element
// readers: "Par" and "Option" (of a small object), "Quaternion",
// "ScatteringPowerSphere", "Molecule" (in a crystal with the powers C, O
// and H) and "GlobalOptimObj" (which may refine the crystal "FuzzCrystal"
// or the molecule "FuzzMolecule"). Each element found is read into an object
// that already holds non-default content. Aborts when:
//  - anything but XMLInputError or VarnexException leaves a reader;
//  - a failed read changed the object's XML;
//  - what a reader accepted, written by the object, does not read back
//    into a fresh object.
// The exception dump is off.
void FuzzModelInput(const std::uint8_t* data, std::size_t size);

}  // namespace DrelTest

#endif
