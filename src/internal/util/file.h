// File helpers shared by the commands and the collectors.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "internal/platform/fd.h"
#include "internal/util/error.h"

namespace vantrel::util {

// True when the path exists (links followed) and is not a directory.
bool FileExists(const std::string& path);
// True when the path exists (links followed) and is a directory.
bool DirExists(const std::string& path);

// An absolute path comes back unchanged; a relative one is joined (and
// cleaned) to the directory of the running executable.
Result<std::string> ResolveAbsPath(const std::string& path);

// Copies src's bytes (a regular file, see OpenRegularFile) over dst (created 0666 before the umask, truncated if
// present, parents not created) and flushes dst to disk. One copy at a time
// in the whole process. A copy that fails part-way removes dst.
Status CopyFile(const std::string& src, const std::string& dst);

// No size cap for ReadRegularFile.
inline constexpr std::size_t kNoSizeLimit = std::numeric_limits<std::size_t>::max();

// Opens a regular file (links followed) for reading. Anything else (a FIFO,
// a device, a socket, a directory) is refused without blocking or reading:
// "open <path>: not a regular file" ("open <path>: Is a directory").
Result<platform::UniqueFd> OpenRegularFile(const std::string& path);

// The whole content of a regular file (see OpenRegularFile) of at most
// maxBytes bytes; a larger one fails with
// "read <path>: larger than <maxBytes> bytes".
Result<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes = kNoSizeLimit);

// mkdir -p: makes the directory and its missing parents with `perm` (before
// the umask); links on the way are followed. Parents first, so a failure
// names the first part that could not be made ("mkdir <part>: ..."; a file
// in the way is ENOTDIR).
Status MakeDirs(const std::string& path, unsigned perm);

// Removes the directory tree if DirExists; a file at the path is left alone.
Status RemoveDirIfExists(const std::string& path);
// Removes the file if FileExists; a directory at the path is left alone.
Status RemoveFileIfExists(const std::string& path);

}  // namespace vantrel::util
