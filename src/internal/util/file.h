// File helpers shared by the commands and the collectors.
#pragma once

#include <string>

#include "internal/util/error.h"

namespace vantrel::util {

// True when the path exists (links followed) and is not a directory.
bool FileExists(const std::string& path);
// True when the path exists (links followed) and is a directory.
bool DirExists(const std::string& path);

// An absolute path comes back unchanged; a relative one is joined (and
// cleaned) to the directory of the running executable.
Result<std::string> ResolveAbsPath(const std::string& path);

// Copies src's bytes over dst (created 0666 before the umask, truncated if
// present, parents not created) and flushes dst to disk. One copy at a time
// in the whole process.
Status CopyFile(const std::string& src, const std::string& dst);

// Removes the directory tree if DirExists; a file at the path is left alone.
Status RemoveDirIfExists(const std::string& path);
// Removes the file if FileExists; a directory at the path is left alone.
Status RemoveFileIfExists(const std::string& path);

}  // namespace vantrel::util
