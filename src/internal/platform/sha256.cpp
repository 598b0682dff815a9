/*
 * Hashes a file's content in pieces, so memory use does not grow with its size, and writes the raw
 * digest as hex. The path form opens the file, refuses anything but a regular one and lends its
 * descriptor to the other form, which feeds one hasher until a read gives nothing.
 */
#include "internal/platform/sha256.h"

#include "internal/platform/fs.h"

namespace vantrel::platform {
namespace {

constexpr std::size_t kReadPiece = 1 << 20;

}  // namespace

Result<std::string> sha256File(const std::string& path) {
    auto fd = openFile(path, OpenMode::Read);
    if (!fd) return std::unexpected(fd.error());
    auto st = statFd(fd->get());
    if (!st) return sysFail("read", path, st.error().sysErrno);
    if (!st->isRegular()) return notRegularFail(path);

    return sha256Fd(fd->get(), path);
}

Result<std::string> sha256Fd(int fd, const std::string& path) {
    Sha256 hash;
    std::string buf(kReadPiece, '\0');
    int64_t at = 0;
    for (;;) {
        auto n = readAt(fd, buf.data(), buf.size(), at);
        if (!n) return sysFail("read", path, n.error().sysErrno);
        if (*n == 0) break;
        hash.update(std::string_view(buf.data(), *n));
        // Moves on by what was read, which may be less than the buffer holds.
        at += static_cast<int64_t>(*n);
    }
    return hash.finishHex();
}

Result<std::string> Sha256::finishHex() {
    auto digest = finishRaw();
    if (!digest) return std::unexpected(digest.error());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest->size() * 2);
    for (unsigned char b : *digest) {
        // High half first: 0xA5 gives "a5".
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

}  // namespace vantrel::platform
