/*
 * Reads a whole regular file into memory in chunks, checking its kind and size on the open
 * descriptor, so that the checks apply to the very file that is read. FdCloser closes the
 * descriptor on every return path.
 */
#include "internal/util/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::util {
namespace {

constexpr std::size_t kReadChunk = 1 << 16;

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    FdCloser file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) return sysFail("open", path, errno);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return sysFail("stat", path, errno);
    if (!S_ISREG(st.st_mode)) return fail("read " + path + ": not a regular file");
    // Refuses an oversized file before anything is reserved or read.
    if (static_cast<std::size_t>(st.st_size) > maxBytes) {
        return fail("read " + path + ": file larger than " + std::to_string(maxBytes) + " bytes");
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        ssize_t n = ::read(file.fd, chunk.data(), chunk.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return sysFail("read", path, errno);
        }
        // The size from fstat may be outdated by now. With a limit of 100000, 65536 bytes held and
        // 40000 more just read make 105536, so the read fails; exactly 100000 would pass.
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
            return fail("read " + path + ": file larger than " + std::to_string(maxBytes) + " bytes");
        }
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace vantrel::util
