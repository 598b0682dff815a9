// Read-only view of a whole file through the operating system's memory
// mapping, so large objects are paged in only where they are read.
//
// A mapped file that shrinks while it is mapped (another process truncates
// it) would make every read of the vanished part raise SIGBUS and end the
// whole process. A process-wide SIGBUS handler turns such a fault inside a
// live mapping into a page of zeros and marks the mapping as changed; the
// reader checks changed() and fails its own work instead. Faults outside
// every live mapping go to the handler that was installed before.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "internal/platform/error.h"
#include "internal/platform/fd.h"

namespace vantrel::platform {

// Status of a path (links followed); the error tells "does not exist" apart.
Status statPath(const std::string& path);

class MappedFile {
public:
    // Opens and maps the file read-only. An empty file maps to an empty view.
    // Only a regular file is mapped: anything else (a FIFO, a device) fails
    // with "<path>: not a regular file" without blocking.
    static Result<MappedFile> open(const std::string& path);

    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const uint8_t> bytes() const { return {data_, size_}; }
    bool isOpen() const { return fd_.valid(); }

    // Says that the whole pages inside `range` will not be read again, so they
    // stop counting towards the process's memory (the file's cache keeps
    // them; a later read maps them in again). A range outside this mapping is
    // ignored.
    void release(std::span<const uint8_t> range) const;

    // Whether part of the mapping vanished since it was mapped (the file was
    // truncated): reads there gave zeros, so what was read is not the file.
    bool changed() const;

    // Unmaps and closes; the view is gone afterwards. Reports the close error.
    Status close();

private:
    std::string path_;
    UniqueFd fd_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int guard_ = -1;  // slot in the process-wide table of guarded mappings
};

}  // namespace vantrel::platform
