// The fuzz seeds, and every prefix of each (input cut at any byte), run
// through each fuzz entry in every build: none may crash, hang or break the
// entry's rules (see the *_fuzz_input.h headers).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fenske_hall_fuzz_input.h"
#include "fuzz/grd_fuzz_input.h"
#include "fuzz/hkl_fuzz_input.h"
#include "fuzz/load_fuzz_input.h"
#include "fuzz/model_fuzz_input.h"
#include "fuzz/powder_import_fuzz_input.h"
#include "fuzz/xml_fuzz_input.h"

namespace {

using Entry = void (*)(const std::uint8_t*, std::size_t);

// Calls the entry on every prefix of every file in the family's directory. It returns void because
// ASSERT_TRUE needs that; a missing directory ends only this function.
void ReplayCorpus(const char* family, Entry entry) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(DREL_FUZZ_CORPUS_DIR) / family;
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  int nbSeed = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Adds the seed's file name to any test failure reported while its prefixes run.
    SCOPED_TRACE(e.path().filename().string());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Runs from the empty input to the whole seed, so 3 bytes give 4 calls. The total number of
    // bytes passed grows with the square of the seed's length, which is a reason to keep seeds
    // short.
    for (std::size_t n = 0; n <= bytes.size(); ++n) entry(data, n);
    ++nbSeed;
  }
  // Without this an empty directory would pass with nothing run.
  EXPECT_GT(nbSeed, 0);
}

// The first argument is the seed directory's name under DREL_FUZZ_CORPUS_DIR, so renaming a
// directory means changing its test.
TEST(FuzzSeeds, TagReaderEverySeedAndEveryTruncation) {
  ReplayCorpus("xml", DrelTest::FuzzXmlInput);
}

TEST(FuzzSeeds, ModelReadersEverySeedAndEveryTruncation) {
  ReplayCorpus("model", DrelTest::FuzzModelInput);
}

TEST(FuzzSeeds, WholeFileLoadEverySeedAndEveryTruncation) {
  ReplayCorpus("load", DrelTest::FuzzLoadInput);
}

TEST(FuzzSeeds, FenskeHallEverySeedAndEveryTruncation) {
  ReplayCorpus("fenske_hall", DrelTest::FuzzFenskeHallInput);
}

TEST(FuzzSeeds, ObservedDataReadersEverySeedAndEveryTruncation) {
  ReplayCorpus("powder_import", DrelTest::FuzzPowderImportInput);
}

TEST(FuzzSeeds, ReflectionListsEverySeedAndEveryTruncation) {
  ReplayCorpus("hkl", DrelTest::FuzzHklInput);
}

TEST(FuzzSeeds, FourierMapReaderEverySeedAndEveryTruncation) {
  ReplayCorpus("grd", DrelTest::FuzzGrdInput);
}

}  // namespace
