// A regular file opened for reading pieces at any offset, so a request body
// can be sent from disk (and sent again from its start) without holding the
// file in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "internal/util/error.h"

namespace vantrel::platform {

class ReadOnlyFile {
public:
    // Opens `path` (links followed) and takes its size from the open file
    // itself. Anything but a regular file is refused, and opening never waits
    // on a FIFO or a device: "open <path>: Is a directory",
    // "open <path>: not a regular file".
    static util::Result<ReadOnlyFile> openRegular(const std::string& path);

    ReadOnlyFile() = default;
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    const std::string& path() const { return path_; }
    // Size in bytes when the file was opened.
    int64_t size() const { return size_; }
    // Up to `n` bytes from `offset`; 0 at the end of the file. Safe to call
    // from several threads (no shared file position).
    util::Result<size_t> readAt(int64_t offset, char* buf, size_t n) const;

private:
    void close() noexcept;
    std::string path_;
    int fd_ = -1;
    int64_t size_ = 0;
};

}  // namespace vantrel::platform
