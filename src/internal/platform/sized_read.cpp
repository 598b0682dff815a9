/*
 * Reads a file against a size the caller already knows and fails when the content turns out longer
 * or shorter. The reading loop never asks for bytes past that size; a last read placed exactly
 * there must then find nothing.
 */
#include "internal/platform/sized_read.h"

#include <algorithm>
#include <cerrno>

#include "internal/platform/fs.h"

namespace vantrel::platform {
namespace {

std::string sizeText(const std::string& path, std::string_view how, int64_t size) {
    return "read " + path + ": " + std::string(how) + " than the " + std::to_string(size) + " bytes it had when opened";
}

}  // namespace

// `buf` must not be empty, as a read of zero bytes would look like the end.
Status expectEndAt(int fd, const std::string& path, int64_t size, std::span<char> buf) {
    // A whole piece, not one byte: some files only take reads of their
    // record size.
    auto got = readAt(fd, buf.data(), buf.size(), size);
    if (!got) return sysFail("read", path, got.error().sysErrno);
    if (*got != 0) return fail(sizeText(path, "longer", size), EFBIG);
    return {};
}

Status readSized(int fd, const std::string& path, int64_t size, std::span<char> buf,
                 const std::function<bool(std::string_view)>& take) {
    int64_t at = 0;
    while (at < size) {
        // With size 10 and a 4-byte buffer, full reads take 4, 4 and 2 bytes.
        const auto want = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), size - at));
        auto got = readAt(fd, buf.data(), want, at);
        if (!got) return sysFail("read", path, got.error().sysErrno);
        if (*got == 0) return fail(sizeText(path, "shorter", size));
        at += static_cast<int64_t>(*got);
        // Stopping early also skips the end check.
        if (!take({buf.data(), *got})) return {};
    }
    return expectEndAt(fd, path, size, buf);
}

}  // namespace vantrel::platform
