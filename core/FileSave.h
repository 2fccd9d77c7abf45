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
// False, with a message on standard output, on failure; the previous file
// is then unchanged.
bool WriteFileReplacing(const std::string& fileName, const std::string& text);

}  // namespace Varnex

#endif
