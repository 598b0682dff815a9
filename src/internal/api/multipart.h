// multipart/form-data bodies in the wire layout the service's peers expect:
// "--<boundary>\r\n" before the first part, "\r\n--<boundary>\r\n" before each
// later one, head lines "Name: value\r\n", an empty line, the content, and
// "\r\n--<boundary>--\r\n" at the end. File contents are not copied: the body
// reads them from their sources while it is sent, and its length is known
// before the first byte goes out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/api/source.h"
#include "internal/util/error.h"

namespace vantrel::api {

// 30 bytes from the system's cryptographic random source as 60 lower-case hex digits.
util::Result<std::string> NewBoundary();

class MultipartBody final : public ByteSource {
public:
    explicit MultipartBody(std::string boundary) : boundary_(std::move(boundary)) {}

    // A file part: Content-Disposition with name and filename, then
    // Content-Type application/octet-stream; the content is read from
    // `content` when the body is read.
    void addFile(std::string_view fieldName, std::string_view fileName, std::unique_ptr<ByteSource> content);
    // A text part: Content-Disposition with the name only.
    void addField(std::string_view name, std::string_view value);
    // Writes the closing delimiter; nothing may be added afterwards.
    void finish();

    // "multipart/form-data; boundary=<boundary>"
    std::string contentType() const { return "multipart/form-data; boundary=" + boundary_; }
    const std::string& boundary() const { return boundary_; }

    int64_t size() const override { return size_; }
    util::Result<size_t> readAt(int64_t offset, char* buf, size_t n) const override;

private:
    // A run of the body: either literal bytes or a file's content.
    struct Segment {
        int64_t start = 0;
        std::string bytes;
        std::unique_ptr<ByteSource> source;
        int64_t length() const { return source ? source->size() : static_cast<int64_t>(bytes.size()); }
    };
    void beginPart();
    void flushText();

    std::string boundary_;
    std::vector<Segment> segments_;
    std::string text_;  // literal bytes not yet made a segment
    int64_t size_ = 0;
    bool anyPart_ = false;
};

// A name for Content-Disposition: backslashes and double quotes are preceded
// by a backslash; CR, LF and NUL become %0D, %0A and %00 so that a name can
// never end the head line and start a header or a part of its own.
std::string escapeQuotes(std::string_view s);

}  // namespace vantrel::api
