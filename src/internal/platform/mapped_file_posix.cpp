#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "internal/platform/mapped_file.h"

namespace vantrel::platform {

util::Status statPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return util::sysFail("stat", path, errno);
    return {};
}

util::Result<MappedFile> MappedFile::open(const std::string& path) {
    MappedFile f;
    f.path_ = path;
    f.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd_ < 0) return util::sysFail("open", path, errno);
    struct stat st {};
    if (::fstat(f.fd_, &st) != 0) return util::sysFail("stat", path, errno);
    if (S_ISDIR(st.st_mode)) return util::sysFail("read", path, EISDIR);
    if (st.st_size <= 0) return f;
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, f.fd_, 0);
    if (p == MAP_FAILED) return util::sysFail("mmap", path, errno);
    f.data_ = static_cast<const uint8_t*>(p);
    f.size_ = static_cast<size_t>(st.st_size);
    return f;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        (void)close();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() { (void)close(); }

void MappedFile::release(std::span<const uint8_t> range) const {
    if (data_ == nullptr || range.empty() || range.data() < data_ || range.data() + range.size() > data_ + size_) return;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<uintptr_t>(range.data()) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(range.data()) + range.size()) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

util::Status MappedFile::close() {
    if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    if (fd_ < 0) return {};
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return util::sysFail("close", path_, errno);
    return {};
}

}  // namespace vantrel::platform
