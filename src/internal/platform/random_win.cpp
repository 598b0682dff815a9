#include "internal/platform/random.h"

// windows.h first, in a block of its own so the include sorting keeps it
// there: bcrypt.h relies on its types.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace vantrel::platform {
namespace {

// BCryptGenRandom counts in ULONG; larger requests go in pieces.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

}  // namespace

Result<std::string> cryptoRandomBytes(std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const auto want = static_cast<ULONG>(std::min(n - got, kMaxPiece));
        // The system's preferred generator, no algorithm handle to open.
        const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + got), want,
                                                  BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) {
            char code[2 + 8 + 1];
            std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(static_cast<uint32_t>(status)));
            return fail(std::string("BCryptGenRandom: status ") + code, EIO);
        }
        got += want;
    }
    return out;
}

}  // namespace vantrel::platform
