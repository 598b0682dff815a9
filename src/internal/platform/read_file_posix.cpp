/*
 * Opens a regular file once and then serves reads at explicit offsets from the same descriptor.
 * The object owns that descriptor, with -1 meaning none; moving hands it over, and the destructor
 * closes it. The size is taken once at opening and does not follow later changes.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "internal/platform/read_file.h"

namespace vantrel::platform {

util::Result<ReadOnlyFile> ReadOnlyFile::openRegular(const std::string& path) {
    // From here f owns whatever is opened, so the error returns below close it.
    ReadOnlyFile f;
    f.path_ = path;
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
    f.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.fd_ < 0) return util::sysFail("open", path, errno);
    struct stat st {};
    // Asking the descriptor, not the path, means the file checked is the one read later, even if
    // the path is replaced meanwhile.
    if (::fstat(f.fd_, &st) != 0) return util::sysFail("stat", path, errno);
    if (S_ISDIR(st.st_mode)) return util::sysFail("open", path, EISDIR);
    if (!S_ISREG(st.st_mode)) return util::fail("open " + path + ": not a regular file", EINVAL);
    // Regular files ignore O_NONBLOCK, but reads should not carry it anyway.
    const int flags = ::fcntl(f.fd_, F_GETFL);
    if (flags >= 0) (void)::fcntl(f.fd_, F_SETFL, flags & ~O_NONBLOCK);
    f.size_ = static_cast<int64_t>(st.st_size);
    return f;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    // Without this check, assigning an object to itself would close its own descriptor.
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

void ReadOnlyFile::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

util::Result<size_t> ReadOnlyFile::readAt(int64_t offset, char* buf, size_t n) const {
    if (fd_ < 0) return util::sysFail("read", path_, EBADF);
    for (;;) {
        // pread may return fewer bytes than asked, so a caller wanting all n must go on from
        // offset plus the result. Only an interrupted call is repeated here.
        const ssize_t got = ::pread(fd_, buf, n, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) return util::sysFail("read", path_, errno);
    }
}

}  // namespace vantrel::platform
