#include "io/XMLVeskFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <locale>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "core/FileSave.h"
#include "core/GlobalOptimObj.h"
#include "core/InputFile.h"
#include "core/Trace.h"
#include "core/VarnexException.h"
#include "core/XMLVeskTag.h"
#include "diffraction/DiffractionDataSingleCrystal.h"
#include "diffraction/PowderPattern.h"
#include "model/Crystal.h"

namespace Varnex {

namespace {

std::string DateText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[41];
  const std::size_t n = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S%Z", &utc);
  return std::string(text, n);
}

// "element 3 (Crystal "PbSO4")" for messages.
std::string ElementText(int index, const XMLVeskTag& tag) {
  std::string text = "element " + std::to_string(index) + " (" + tag.GetName();
  for (int i = 0; i < tag.GetNbAttribute(); ++i)
    if (tag.GetAttributeName(i) == "Name") text += " \"" + tag.GetAttributeValue(i) + "\"";
  return text + ")";
}

// Makes the object a top-level element stands for, or null for a name that
// stands for none. The object's deletion goes into `created`.
template <class T>
T* Create(std::vector<std::function<void()>>& created, T* obj) {
  created.push_back([obj] { delete obj; });
  return obj;
}

}  // namespace

void XMLVeskFileWriteGlobal(std::ostream& os) {
  XMLVeskTag root("Varnex");
  root.AddAttribute("Date", DateText());
  os << root << '\n';
  for (int i = 0; i < gCrystalRegistry.GetNb(); ++i) gCrystalRegistry.GetObj(i).XMLOutput(os, 1);
  for (int i = 0; i < gDiffractionDataSingleCrystalRegistry.GetNb(); ++i)
    gDiffractionDataSingleCrystalRegistry.GetObj(i).XMLOutput(os, 1);
  for (int i = 0; i < gPowderPatternRegistry.GetNb(); ++i) gPowderPatternRegistry.GetObj(i).XMLOutput(os, 1);
  for (int i = 0; i < gOptimizationObjRegistry.GetNb(); ++i)
    gOptimizationObjRegistry.GetObj(i).XMLOutput(os, 1);
  root.SetIsEndTag(true);
  os << root;
}

bool XMLVeskFileSaveGlobal(const std::string& fileName) {
  DebugEnter(5, "XMLVeskFileSaveGlobal():" << fileName);
  // The whole text first: the file is replaced only by a complete save.
  std::ostringstream text;
  text.imbue(std::locale::classic());
  bool ok = true;
  try {
    XMLVeskFileWriteGlobal(text);
  } catch (const std::exception& e) {
    std::cout << "XMLVeskFileSaveGlobal(): could not save to " << fileName << ": " << e.what()
              << std::endl;
    ok = false;
  } catch (...) {
    std::cout << "XMLVeskFileSaveGlobal(): could not save to " << fileName
              << ": an object could not be written" << std::endl;
    ok = false;
  }
  if (ok) ok = WriteFileReplacing(fileName, text.str());
  DebugExit(5, "XMLVeskFileSaveGlobal():" << fileName);
  return ok;
}

void XMLVeskFileLoadAllObject(std::istream& is, const std::string& sourceName) {
  DebugEnter(5, "XMLVeskFileLoadAllObject():" << sourceName);
  // Deletions of what this load made, in the order it made them.
  std::vector<std::function<void()>> created;
  // A pattern's element may make components that no link attaches; they
  // belong to no pattern, so a failed load deletes them itself.
  std::unordered_set<const PowderPatternComponent*> componentsBefore;
  for (int i = 0; i < gPowderPatternComponentRegistry.GetNb(); ++i)
    componentsBefore.insert(&gPowderPatternComponentRegistry.GetObj(i));
  std::string where = "the file";
  std::string failure;
  bool failed = false;
  try {
    XMLVeskTag tag;
    // Whatever comes before the root element is skipped.
    bool found = false;
    while (!found && is >> tag) found = !tag.IsEndTag() && tag.GetName() == "Varnex";
    if (!found) throw XMLInputError("there is no \"Varnex\" element");
    bool open = !tag.IsEmptyTag();
    int index = 0;
    while (open) {
      if (!(is >> tag)) throw XMLInputError("the file ends before </Varnex>: it is cut short");
      const std::string& name = tag.GetName();
      if (tag.IsEndTag()) {
        open = name != "Varnex";
        continue;
      }
      where = ElementText(++index, tag);
      if (name == "Crystal")
        Create(created, new Crystal())->XMLInput(is, tag);
      else if (name == "DiffractionDataSingleCrystal")
        Create(created, new DiffractionDataSingleCrystal())->XMLInput(is, tag);
      else if (name == "PowderPattern")
        Create(created, new PowderPattern())->XMLInput(is, tag);
      else if (name == "GlobalOptimObj")
        Create(created, new MonteCarloObj(std::string()))->XMLInput(is, tag);
      // Any other element is skipped, tag by tag.
    }
  } catch (const std::exception& e) {
    failure = e.what();
    failed = true;
  } catch (int) {
    failure = "an index out of range";
    failed = true;
  } catch (...) {
    failure = "an unexpected error";
    failed = true;
  }
  if (failed) {
    std::vector<PowderPatternComponent*> loose;
    for (int i = 0; i < gPowderPatternComponentRegistry.GetNb(); ++i) {
      PowderPatternComponent& c = gPowderPatternComponentRegistry.GetObj(i);
      if (componentsBefore.count(&c) == 0 && c.GetParentPowderPattern() == nullptr) loose.push_back(&c);
    }
    for (auto it = loose.rbegin(); it != loose.rend(); ++it) delete *it;
    for (auto it = created.rbegin(); it != created.rend(); ++it) (*it)();
    DebugExit(5, "XMLVeskFileLoadAllObject():" << sourceName);
    throw XMLInputError("Could not load " + sourceName + ": " + where + ": " + failure +
                        " (nothing of this file was kept)");
  }
  DebugExit(5, "XMLVeskFileLoadAllObject():" << sourceName);
}

void XMLVeskFileLoadAllObject(const std::string& fileName) {
  // A folder opens as a stream here, and a FIFO or a device never ends: only
  // a regular file holds objects.
  const std::string refusal = DataFileRefusal(fileName);
  if (!refusal.empty()) throw XMLInputError("Could not open " + fileName + ": " + refusal);
  std::ifstream file(fileName, std::ios::binary);
  if (!file) throw XMLInputError("Could not open " + fileName + ": " + std::strerror(errno));
  file.imbue(std::locale::classic());
  XMLVeskFileLoadAllObject(file, fileName);
}

}  // namespace Varnex
