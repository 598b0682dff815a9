// Request bodies and uploaded files as content of known length, read piece
// by piece at any offset: a body goes out in pieces while it is sent (and
// again from its start when a redirect asks for it), so a file of any size
// costs a fixed amount of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "internal/util/error.h"

namespace vantrel::api {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Length in bytes, fixed for the source's life.
    virtual int64_t size() const = 0;
    // Up to `n` bytes from `offset` (0 <= offset <= size()); 0 only at the
    // end. A source that cannot deliver all of size() fails instead.
    virtual util::Result<size_t> readAt(int64_t offset, char* buf, size_t n) const = 0;
};

// A regular file, its length taken from the opened file itself. A file that
// shrinks while it is read fails the read; bytes added after opening are not
// sent. Open errors: "open <path>: <reason>" (also for anything that is not a
// regular file: directories, FIFOs and devices are refused without waiting);
// a file that already holds more than its size says (a file under /proc) is
// refused with "read <path>: longer than the <size> bytes it had when opened".
util::Result<std::unique_ptr<ByteSource>> OpenFileSource(const std::string& path);

// The regular file open as `fd`, which its owner keeps open while the
// source lives; its length is taken now, `path` names it in errors. Reads
// as OpenFileSource's.
util::Result<std::unique_ptr<ByteSource>> FileSourceOf(int fd, const std::string& path);

}  // namespace vantrel::api
