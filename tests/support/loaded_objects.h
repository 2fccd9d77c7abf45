#ifndef DREL_TESTS_SUPPORT_LOADED_OBJECTS_H
#define DREL_TESTS_SUPPORT_LOADED_OBJECTS_H
// What the file tests and the whole-file load fuzz entry share, free of the
// test framework (the fuzz targets link without it): the objects in memory,
// their saved text, a load from text and deleting them all.
#include <string>
#include <vector>

namespace DrelTest {

// The top-level objects and powder components in memory, in registry
// order, as addresses: "the registries as before".
std::vector<const void*> TopLevelObjects();

// The whole-file text of everything in memory, with the date taken out.
std::string SavedText();
// Loads the text as a file of that name (XMLInputError on failure).
void LoadText(const std::string& text, const std::string& name = "test.xml");
// Deletes every top-level object.
void DeleteAllObjects();
// The text without the value of its first Date attribute.
std::string WithoutDate(const std::string& text);

}  // namespace DrelTest

#endif
