#include "internal/api/multipart.h"

#include "internal/platform/random.h"

namespace vantrel::api {

util::Result<std::string> NewBoundary() {
    auto bytes = platform::cryptoRandomBytes(30);
    if (!bytes) return std::unexpected(bytes.error());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(60);
    for (unsigned char c : *bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

std::string escapeQuotes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

void MultipartWriter::beginPart() {
    if (anyPart_) body_ += "\r\n";
    anyPart_ = true;
    body_ += "--";
    body_ += boundary_;
    body_ += "\r\n";
}

void MultipartWriter::addFile(std::string_view fieldName, std::string_view fileName, std::string_view content) {
    beginPart();
    body_ += "Content-Disposition: form-data; name=\"";
    body_ += escapeQuotes(fieldName);
    body_ += "\"; filename=\"";
    body_ += escapeQuotes(fileName);
    body_ += "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    body_ += content;
}

void MultipartWriter::addField(std::string_view name, std::string_view value) {
    beginPart();
    body_ += "Content-Disposition: form-data; name=\"";
    body_ += escapeQuotes(name);
    body_ += "\"\r\n\r\n";
    body_ += value;
}

std::string MultipartWriter::finish() {
    body_ += "\r\n--";
    body_ += boundary_;
    body_ += "--\r\n";
    return std::move(body_);
}

}  // namespace vantrel::api
