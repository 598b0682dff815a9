#include "internal/platform/random.h"

#include <unistd.h>
#if defined(__APPLE__)
#include <sys/random.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vantrel::platform {

namespace {
// getentropy fills at most this many bytes per call.
constexpr std::size_t kEntropyChunk = 256;
}  // namespace

// getentropy is in glibc, musl, the BSDs and macOS alike (and POSIX), where
// getrandom is Linux's own.
Result<std::string> cryptoRandomBytes(std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const std::size_t chunk = std::min(kEntropyChunk, n - got);
        if (::getentropy(out.data() + got, chunk) != 0) {
            if (errno == EINTR) continue;
            return fail(std::string("getentropy: ") + std::strerror(errno), errno);
        }
        got += chunk;
    }
    return out;
}

}  // namespace vantrel::platform
