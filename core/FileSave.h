#ifndef VARNEX_CORE_FILESAVE_H
#define VARNEX_CORE_FILESAVE_H
// Files written whole (saves, dumps, exports) replace their target only once
// complete, so a failed or interrupted save never destroys the previous
// file.
#include <string>

namespace Varnex {

// Writes the text to a new file beside the target, flushes it to disk and
// renames it over the target. A symbolic link as target is written through:
// the file it points to is replaced (following every link of a chain) and
// the link stays. A replaced file keeps its permission bits; a new one gets
// the usual ones (0666 less the umask). The temporary's name keeps within
// the file-name limit, whatever the length of the target's name.
// A character device or a FIFO is written into, never replaced (so
// "/dev/null" discards the text); any other target that is not a regular
// file (a folder, a socket, a block device) is refused.
// A failed save removes its temporary; temporaries left beside the target
// by a process that no longer runs (one killed during its save) are removed
// by the next save of the same target.
// False, with a message on standard output, on failure; the previous file
// is then unchanged.
bool WriteFileReplacing(const std::string& fileName, const std::string& text);

// Creates a new empty file named stem + extension, or, when that name is
// taken, stem + "-2" + extension, "-3", ...: the creation is exclusive, so
// processes writing into one folder at once never get the same name. The
// name made, or "" (errno set) when none could be made.
std::string CreateNewFile(const std::string& stem, const std::string& extension);

// Removes the temporaries of the saves in progress in this process. Safe
// in a signal handler: for a program about to end at once.
void RemoveTemporariesInProgress() noexcept;

}  // namespace Varnex

#endif
