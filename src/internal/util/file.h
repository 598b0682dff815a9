// File helpers shared by the commands and the collectors.
#pragma once

#include <cstddef>
#include <limits>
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

// Copies src's bytes (a regular file, see OpenRegularFile) over dst (created 0666 before the umask, truncated if
// present, parents not created) and flushes dst to disk. One copy at a time
// in the whole process.
Status CopyFile(const std::string& src, const std::string& dst);

// An open file descriptor, closed when the object goes away.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// No size cap for ReadRegularFile.
inline constexpr std::size_t kNoSizeLimit = std::numeric_limits<std::size_t>::max();

// Opens a regular file (links followed) for reading. Anything else (a FIFO,
// a device, a socket, a directory) is refused without blocking or reading:
// "open <path>: not a regular file" ("open <path>: Is a directory").
Result<UniqueFd> OpenRegularFile(const std::string& path);

// The whole content of a regular file (see OpenRegularFile) of at most
// maxBytes bytes; a larger one fails with
// "read <path>: larger than <maxBytes> bytes".
Result<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes = kNoSizeLimit);

// Removes the directory tree if DirExists; a file at the path is left alone.
Status RemoveDirIfExists(const std::string& path);
// Removes the file if FileExists; a directory at the path is left alone.
Status RemoveFileIfExists(const std::string& path);

}  // namespace vantrel::util
