#ifndef VARNEX_IO_XMLVESKFILE_H
#define VARNEX_IO_XMLVESKFILE_H
// The file of a piece of work: every crystal, single-crystal data set,
// powder pattern and optimisation object in one XML file.
//
//   <Varnex Date="2003-05-14T09:05:31GMT">
//     <Crystal ...> ... </Crystal>
//     <GlobalOptimObj ...> ... </GlobalOptimObj>
//   </Varnex>
//
// The groups come in that order: an object names only objects written
// before it (a data set its crystal, an optimisation object what it
// refines), so a load resolves every name when it meets it.
//
// The save is the save-all function of core/Hooks.h (the exception's dump,
// the optimiser's periodic saves): a program that wants those installs it
// with SetSaveAllObjectsHook(&XMLVeskFileSaveGlobal) at start-up.
#include <iosfwd>
#include <string>

namespace Varnex {

// Writes the whole file text to the stream (the date is the current UTC
// time). Whatever an object's writer throws goes through.
void XMLVeskFileWriteGlobal(std::ostream& os);

// Writes the file beside its target and renames it over the target once
// complete (core/FileSave.h), so a failed save leaves the previous file as
// it was. False, with a message on standard output, when the file could not
// be written or an object could not be written. Traced at level 5.
bool XMLVeskFileSaveGlobal(const std::string& fileName);

// Reads the file and creates the objects it holds, beside those in memory
// (nothing is emptied first; a later lookup by name finds the newest). A
// file that cannot be opened, holds no "Varnex" element, ends before its
// end tag or holds an element that cannot be read throws XMLInputError
// naming the file and the element; every object this load had created is
// then deleted again, newest first, and what was in memory before is
// untouched.
void XMLVeskFileLoadAllObject(const std::string& fileName);
// The same from a stream; `sourceName` names it in messages.
void XMLVeskFileLoadAllObject(std::istream& is, const std::string& sourceName);

}  // namespace Varnex

#endif
