#ifndef DREL_TESTS_SUPPORT_LOADED_OBJECTS_H
#define DREL_TESTS_SUPPORT_LOADED_OBJECTS_H
// What the file tests and the whole-file load fuzz entry share, free of the
// test framework (the fuzz targets link without it): the objects in memory,
// their saved text, a load from text, deleting them all, and a temporary
// working folder.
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

// While it lives, the working folder is a fresh one under /tmp named from
// the prefix; at the end the old working folder comes back and the fresh
// one goes with all it holds. Path() is empty when no folder could be made
// (the working folder then stays as it was).
class WorkFolder {
 public:
  explicit WorkFolder(const std::string& prefix);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::string& Path() const { return mPath; }

 private:
  std::string mPath;
  std::string mOld;
};

}  // namespace DrelTest

#endif
