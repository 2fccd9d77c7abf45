// The fuzz seeds, and every prefix of each (input cut at any byte), run
// through the fuzz entry in every build: none may crash, hang or throw
// anything but a load error.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/xml_fuzz_input.h"

TEST(XMLFuzzSeeds, EverySeedAndEveryTruncation) {
  namespace fs = std::filesystem;
  const fs::path dir(DREL_FUZZ_CORPUS_DIR);
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  int nbSeed = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(e.path().filename().string());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t n = 0; n <= bytes.size(); ++n) DrelTest::FuzzXmlInput(data, n);
    ++nbSeed;
  }
  EXPECT_GT(nbSeed, 0);
}
