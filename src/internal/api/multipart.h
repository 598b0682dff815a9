// multipart/form-data bodies built in memory, in the wire layout the
// service's peers expect: "--<boundary>\r\n" before the first part, "\r\n--<boundary>\r\n"
// before each later one, head lines "Name: value\r\n", an empty line, the
// content, and "\r\n--<boundary>--\r\n" at the end.
#pragma once

#include <string>
#include <string_view>

#include "internal/util/error.h"

namespace vantrel::api {

// 30 bytes from the system's cryptographic random source as 60 lower-case hex digits.
util::Result<std::string> NewBoundary();

class MultipartWriter {
public:
    explicit MultipartWriter(std::string boundary) : boundary_(std::move(boundary)) {}

    // A file part: Content-Disposition with name and filename, then
    // Content-Type application/octet-stream.
    void addFile(std::string_view fieldName, std::string_view fileName, std::string_view content);
    // A text part: Content-Disposition with the name only.
    void addField(std::string_view name, std::string_view value);
    // Writes the closing delimiter and hands over the body.
    std::string finish();

    // "multipart/form-data; boundary=<boundary>"
    std::string contentType() const { return "multipart/form-data; boundary=" + boundary_; }
    const std::string& boundary() const { return boundary_; }
    // Makes room for `n` more bytes of content ahead of time.
    void reserve(size_t n) { body_.reserve(body_.size() + n + 512); }

private:
    void beginPart();
    std::string boundary_;
    std::string body_;
    bool anyPart_ = false;
};

// Backslashes and double quotes preceded by a backslash, for names in
// Content-Disposition.
std::string escapeQuotes(std::string_view s);

}  // namespace vantrel::api
