#include "internal/api/source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "internal/platform/fd.h"
#include "internal/platform/fs.h"
#include "internal/platform/sized_read.h"
#include "internal/util/file.h"

namespace vantrel::api {
namespace {

// Room for the read that checks a file ends where its size says.
constexpr std::size_t kEndCheckSize = 4096;

class FileSource final : public ByteSource {
public:
    FileSource(std::string path, platform::UniqueFd fd, int64_t size)
        : path_(std::move(path)), owned_(std::move(fd)), fd_(owned_.get()), size_(size) {}
    // Reads a descriptor that its owner keeps open.
    FileSource(std::string path, int borrowed, int64_t size) : path_(std::move(path)), fd_(borrowed), size_(size) {}
    int64_t size() const override { return size_; }
    util::Result<size_t> readAt(int64_t offset, char* buf, size_t n) const override {
        if (offset < 0 || offset > size_) return util::fail("read " + path_ + ": offset out of range");
        // Never past the length announced in the request.
        const size_t len = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - offset));
        if (len == 0) return size_t{0};
        // A read at an offset: no shared file position, so a rewind is just an offset.
        const auto got = platform::readAt(fd_, buf, len, offset);
        if (!got) return util::sysFail("read", path_, got.error().sysErrno);
        // The file got shorter after it was opened: the request promised more.
        if (*got == 0) return util::fail("read " + path_ + ": file shrank while it was being sent");
        return *got;
    }

private:
    std::string path_;
    platform::UniqueFd owned_;
    int fd_;
    int64_t size_;
};

}  // namespace

util::Result<std::unique_ptr<ByteSource>> OpenFileSource(const std::string& path) {
    auto fd = util::OpenRegularFile(path);
    if (!fd) return std::unexpected(fd.error());
    // The length of what was opened, not of a directory entry that may be a
    // link or may have changed since.
    auto st = platform::statFd(fd->get());
    if (!st) return util::sysFail("open", path, st.error().sysErrno);
    // A file with more bytes than its size says (a file under /proc says 0)
    // would go out cut to that size: refused here instead.
    char scratch[kEndCheckSize];
    if (auto ends = platform::expectEndAt(fd->get(), path, st->size, scratch); !ends) {
        return std::unexpected(ends.error());
    }
    return std::make_unique<FileSource>(path, std::move(*fd), st->size);
}

util::Result<std::unique_ptr<ByteSource>> FileSourceOf(int fd, const std::string& path) {
    auto st = platform::statFd(fd);
    if (!st) return util::sysFail("open", path, st.error().sysErrno);
    if (!st->isRegular()) return util::notRegularFail(path);
    return std::make_unique<FileSource>(path, fd, st->size);
}

}  // namespace vantrel::api
