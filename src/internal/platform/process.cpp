// The parts of process.h that are the same on every system: a temporary
// file's writes and close go through the shared descriptor helpers.
#include <string_view>

#include "internal/platform/fd.h"
#include "internal/platform/fs.h"
#include "internal/platform/process.h"

namespace vantrel::platform {

Status TempFile::write(std::span<const uint8_t> data) {
    if (!fd_.valid()) return sysFail("write", path_, EBADF);
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (const int err = writeAll(fd_.get(), bytes); err != 0) return sysFail("write", path_, err);
    return {};
}

Status TempFile::close() {
    if (!fd_.valid()) return sysFail("close", path_, EBADF);
    if (auto closed = fd_.close(); !closed) return sysFail("close", path_, closed.error().sysErrno);
    return {};
}

}  // namespace vantrel::platform
