#include "internal/platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace vantrel::platform {

Result<std::string> cryptoRandomBytes(std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::getrandom(out.data() + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(std::string("getrandom: ") + std::strerror(errno), errno);
        }
        got += static_cast<std::size_t>(r);
    }
    return out;
}

}  // namespace vantrel::platform
