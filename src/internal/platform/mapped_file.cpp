// The parts of mapped_file.h that are the same on every system.
#include <utility>

#include "internal/platform/mapped_file.h"

namespace vantrel::platform {

// Moves hand over the view and guard slot and reset the source, so its own close() unmaps and
// unguards nothing.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      guard_(std::exchange(other.guard_, -1)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Self-assignment would otherwise unmap the view and leave the object empty.
    if (this != &other) {
        (void)close();
        path_ = std::move(other.path_);
        fd_ = std::move(other.fd_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        guard_ = std::exchange(other.guard_, -1);
    }
    return *this;
}

// A close error is lost here; a caller who needs it calls close() first.
MappedFile::~MappedFile() { (void)close(); }

}  // namespace vantrel::platform
