#include "internal/platform/fd.h"

#include <cerrno>

namespace vantrel::platform {
namespace {

// Runs one write-like call until all of data went or one fails.
template <class WriteOnce>
int writeLoop(std::string_view data, WriteOnce writeOnce) {
    while (!data.empty()) {
        const ssize_t n = writeOnce(data);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Nothing taken and no error: trying again would spin forever.
        if (n == 0) return EIO;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

int writeAll(int fd, std::string_view data) {
    return writeLoop(data, [fd](std::string_view rest) { return ::write(fd, rest.data(), rest.size()); });
}

int pwriteAll(int fd, std::string_view data, std::int64_t at) {
    return writeLoop(data, [fd, &at](std::string_view rest) {
        const ssize_t n = ::pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(at));
        if (n > 0) at += n;
        return n;
    });
}

}  // namespace vantrel::platform
