#include "test_support/in_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "internal/platform/sha256.h"

namespace test_support {
namespace {

using vantrel::platform::fail;
using vantrel::platform::Result;

class MemorySource final : public vantrel::api::ByteSource {
public:
    explicit MemorySource(std::string content) : content_(std::move(content)) {}
    int64_t size() const override { return static_cast<int64_t>(content_.size()); }
    Result<size_t> readAt(int64_t offset, char* buf, size_t n) const override {
        if (offset < 0 || offset > size()) return fail("read: offset out of range");
        const size_t at = static_cast<size_t>(offset);
        const size_t len = std::min(n, content_.size() - at);
        std::memcpy(buf, content_.data() + at, len);
        return len;
    }

private:
    std::string content_;
};

}  // namespace

std::unique_ptr<vantrel::api::ByteSource> memorySource(std::string content) {
    return std::make_unique<MemorySource>(std::move(content));
}

Result<std::string> readAll(const vantrel::api::ByteSource& source) {
    std::string out;
    out.resize(static_cast<size_t>(source.size()));
    int64_t at = 0;
    while (at < source.size()) {
        auto got = source.readAt(at, out.data() + at, out.size() - static_cast<size_t>(at));
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return fail("read: unexpected end of content");
        at += static_cast<int64_t>(*got);
    }
    return out;
}

std::string renderTable(const vantrel::table::Row& header, const std::vector<vantrel::table::Row>& rows) {
    std::string out;
    vantrel::table::Print(header, rows, [&](std::string_view line) { out += line; });
    return out;
}

Result<std::string> sha256Hex(std::string_view bytes) {
    vantrel::platform::Sha256 hash;
    hash.update(bytes);
    return hash.finishHex();
}

}  // namespace test_support
