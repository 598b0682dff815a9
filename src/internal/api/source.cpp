#include "internal/api/source.h"

#include <algorithm>
#include <cstring>

#include "internal/platform/read_file.h"

namespace vantrel::api {
namespace {

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string content) : content_(std::move(content)) {}
    int64_t size() const override { return static_cast<int64_t>(content_.size()); }
    util::Result<size_t> readAt(int64_t offset, char* buf, size_t n) const override {
        if (offset < 0 || offset > size()) return util::fail("read: offset out of range");
        const size_t at = static_cast<size_t>(offset);
        const size_t len = std::min(n, content_.size() - at);
        std::memcpy(buf, content_.data() + at, len);
        return len;
    }

private:
    std::string content_;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(platform::ReadOnlyFile file) : file_(std::move(file)) {}
    int64_t size() const override { return file_.size(); }
    util::Result<size_t> readAt(int64_t offset, char* buf, size_t n) const override {
        if (offset < 0 || offset > size()) return util::fail("read " + file_.path() + ": offset out of range");
        // Never past the length announced in the request.
        const size_t len = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size() - offset));
        if (len == 0) return size_t{0};
        auto got = file_.readAt(offset, buf, len);
        if (!got) return got;
        // The file got shorter after it was opened: the request promised more.
        if (*got == 0) return util::fail("read " + file_.path() + ": file shrank while it was being sent");
        return got;
    }

private:
    platform::ReadOnlyFile file_;
};

}  // namespace

std::unique_ptr<ByteSource> NewMemorySource(std::string content) {
    return std::make_unique<MemorySource>(std::move(content));
}

util::Result<std::unique_ptr<ByteSource>> OpenFileSource(const std::string& path) {
    auto file = platform::ReadOnlyFile::openRegular(path);
    if (!file) return std::unexpected(file.error());
    return std::make_unique<FileSource>(std::move(*file));
}

util::Result<std::string> ReadAll(const ByteSource& source) {
    std::string out;
    out.resize(static_cast<size_t>(source.size()));
    int64_t at = 0;
    while (at < source.size()) {
        auto got = source.readAt(at, out.data() + at, out.size() - static_cast<size_t>(at));
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return util::fail("read: unexpected end of content");
        at += static_cast<int64_t>(*got);
    }
    return out;
}

}  // namespace vantrel::api
