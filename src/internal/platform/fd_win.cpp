#include "internal/platform/fd.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "internal/platform/win_error.h"

namespace vantrel::platform {
namespace {

// _write and WriteFile count in 32 bits; larger data goes in pieces.
constexpr std::size_t kMaxWrite = std::size_t{1} << 30;

}  // namespace

int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const auto want = static_cast<unsigned>(std::min(data.size(), kMaxWrite));
        // The C runtime's _write keeps its own handling of the descriptor
        // (append mode); the descriptors are binary, so bytes go out unchanged.
        _doserrno = 0;
        const int n = ::_write(fd, data.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A Win32 failure says more than the runtime's errno for it
            // (a closing pipe is EPIPE, not EINVAL).
            const unsigned long code = _doserrno;
            return code != 0 ? errnoFromWin32(code) : errno;
        }
        // Nothing taken and no error: trying again would spin forever.
        if (n == 0) return EIO;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int pwriteAll(int fd, std::string_view data, std::int64_t at) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) return EBADF;
    if (at < 0) return EINVAL;
    // WriteFile at an offset moves the file position too, unlike pwrite:
    // it is put back afterwards.
    LARGE_INTEGER saved{};
    const bool havePosition = ::SetFilePointerEx(handle, LARGE_INTEGER{}, &saved, FILE_CURRENT) != 0;
    auto offset = static_cast<std::uint64_t>(at);
    int err = 0;
    while (!data.empty()) {
        const auto want = static_cast<DWORD>(std::min(data.size(), kMaxWrite));
        // The offset in the OVERLAPPED applies on a handle opened for
        // synchronous use as well.
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        if (!::WriteFile(handle, data.data(), want, &n, &ov)) {
            err = errnoFromWin32(::GetLastError());
            break;
        }
        // Nothing taken and no error: trying again would spin forever.
        if (n == 0) {
            err = EIO;
            break;
        }
        offset += n;
        data.remove_prefix(n);
    }
    if (havePosition) ::SetFilePointerEx(handle, saved, nullptr, FILE_BEGIN);
    return err;
}

}  // namespace vantrel::platform
