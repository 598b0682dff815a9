/*
 * Builds a multipart body as a list of segments and serves it by offset. Delimiters, head lines
 * and field values gather in text_ until flushText turns them into one literal segment, while a
 * file's content becomes a segment that only holds its source. Because size_ grows only when a
 * segment is made, fields added after the last file count only once finish has run. Parts
 * therefore come first, then finish, then size and readAt.
 */
#include "internal/api/multipart.h"

#include <algorithm>
#include <cstring>

#include "internal/platform/random.h"

namespace vantrel::api {

util::Result<std::string> NewBoundary() {
    auto bytes = platform::cryptoRandomBytes(30);
    if (!bytes) return std::unexpected(bytes.error());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(60);
    for (unsigned char c : *bytes) {
        // The unsigned type keeps both indexes within 0 to 15; byte 0xA7 gives "a7".
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

std::string escapeQuotes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '\r': out += "%0D"; break;
            case '\n': out += "%0A"; break;
            case '\0': out += "%00"; break;
            case '\\':
            case '"':
                out += '\\';
                out += c;
                break;
            default: out += c;
        }
    }
    return out;
}

void MultipartBody::beginPart() {
    // This line break belongs to the delimiter, not to the content of the part before it.
    if (anyPart_) text_ += "\r\n";
    anyPart_ = true;
    text_ += "--";
    text_ += boundary_;
    text_ += "\r\n";
}

void MultipartBody::flushText() {
    if (text_.empty()) return;
    Segment s;
    // Taken before size_ grows, so segments stay contiguous and sorted by start, which the search
    // in readAt relies on.
    s.start = size_;
    s.bytes = std::move(text_);
    text_.clear();
    size_ += s.length();
    segments_.push_back(std::move(s));
}

void MultipartBody::addFile(std::string_view fieldName, std::string_view fileName,
                            std::unique_ptr<ByteSource> content) {
    beginPart();
    text_ += "Content-Disposition: form-data; name=\"";
    text_ += escapeQuotes(fieldName);
    text_ += "\"; filename=\"";
    text_ += escapeQuotes(fileName);
    text_ += "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    // The head must become a segment before the content does, or the bytes would be out of order.
    flushText();
    if (!content || content->size() == 0) return;
    Segment s;
    s.start = size_;
    s.source = std::move(content);
    size_ += s.length();
    segments_.push_back(std::move(s));
}

void MultipartBody::addField(std::string_view name, std::string_view value) {
    beginPart();
    text_ += "Content-Disposition: form-data; name=\"";
    text_ += escapeQuotes(name);
    text_ += "\"\r\n\r\n";
    text_ += value;
}

void MultipartBody::finish() {
    text_ += "\r\n--";
    text_ += boundary_;
    text_ += "--\r\n";
    flushText();
}

util::Result<size_t> MultipartBody::readAt(int64_t offset, char* buf, size_t n) const {
    if (offset < 0 || offset > size_) return util::fail("read: offset out of range");
    // The segment holding `offset`: the last one starting at or before it.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), offset,
                               [](int64_t off, const Segment& s) { return off < s.start; });
    // With starts 0, 200 and 1200, offset 250 finds 1200 and steps back to 200, so within is 50
    // and left is 950.
    if (it == segments_.begin() || n == 0) return size_t{0};
    const Segment& seg = *std::prev(it);
    const int64_t within = offset - seg.start;
    const int64_t left = seg.length() - within;
    if (left <= 0) return size_t{0};  // only at the very end
    // One call never crosses a segment, so a short count doesn't mean the end and callers read on
    // from the new offset.
    const size_t len = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(n)));
    if (seg.source) return seg.source->readAt(within, buf, len);
    std::memcpy(buf, seg.bytes.data() + within, len);
    return len;
}

}  // namespace vantrel::api
