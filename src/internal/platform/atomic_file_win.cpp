#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "internal/platform/atomic_file.h"
#include "internal/platform/random.h"
#include "internal/platform/wide.h"
#include "internal/platform/win_error.h"

namespace vantrel::platform {
namespace {

// ReadFile and WriteFile count in 32 bits; larger data goes in pieces.
constexpr std::size_t kMaxIo = std::size_t{1} << 30;
// Tries at a free temporary name before giving up.
constexpr int kTempNameTries = 100;
constexpr std::size_t kTempSuffixLength = 6;
constexpr std::string_view kTempNameChars = "abcdefghijklmnopqrstuvwxyz0123456789";
// Attributes the new file takes over from the old one. Read-only is put on
// only after the contents are written.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// The owner write bit of a Unix mode: without it a new file is read-only.
constexpr unsigned kOwnerWrite = 0200;

int lastErrno() { return errnoFromWin32(::GetLastError()); }

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    bool valid() const { return h != INVALID_HANDLE_VALUE; }
    void reset() {
        if (valid()) ::CloseHandle(std::exchange(h, INVALID_HANDLE_VALUE));
    }
};

// The file the path names after following symbolic links; the path itself
// when it is no link or the link dangles.
std::string resolveTarget(const std::string& path) {
    const std::wstring wide = toWidePath(path);
    const DWORD attrs = ::GetFileAttributesW(wide.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    Handle h(::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return path;
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(h.h, buf.data(), static_cast<DWORD>(buf.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return path;
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(n);
    }
    // toWidePath takes the "\\?\" form back as it is.
    return fromWide(buf);
}

// The path of a new temporary file beside `target`: same folder, its name
// plus ".tmp-" and random characters.
std::string tempNameFor(const std::string& target) {
    std::string name = target + ".tmp-";
    auto random = cryptoRandomBytes(kTempSuffixLength);
    for (std::size_t i = 0; i < kTempSuffixLength; ++i) {
        const auto r = random ? static_cast<unsigned char>((*random)[i])
                              : static_cast<unsigned char>(::GetTickCount64() >> (i * 3));
        name += kTempNameChars[r % kTempNameChars.size()];
    }
    return name;
}

// Owns the temporary file until it has been renamed into place.
struct TempFile {
    std::wstring path;
    Handle handle;
    bool keep = false;
    ~TempFile() {
        handle.reset();
        if (path.empty() || keep) return;
        // A read-only file can't be deleted until the attribute is off.
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(path.c_str());
    }
};

// Writes all of data at `at` onwards; 0 or the errno of the failure.
int writeAt(HANDLE h, std::string_view data, uint64_t at) {
    while (!data.empty()) {
        const auto want = static_cast<DWORD>(std::min(data.size(), kMaxIo));
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD n = 0;
        if (!::WriteFile(h, data.data(), want, &n, &ov)) return lastErrno();
        if (n == 0) return EIO;
        at += n;
        data.remove_prefix(n);
    }
    return 0;
}

// Cuts the file to `size` bytes (or extends it); 0 or the errno.
int setSize(HANDLE h, uint64_t size) {
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(h, FileEndOfFileInfo, &info, sizeof info)) return lastErrno();
    return 0;
}

// The whole content of the open file, or nothing when it can't be read.
std::optional<std::string> readAll(HANDLE h) {
    std::string content;
    char buf[1 << 14];
    uint64_t at = 0;
    try {
        for (;;) {
            OVERLAPPED ov{};
            ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
            ov.OffsetHigh = static_cast<DWORD>(at >> 32);
            DWORD n = 0;
            if (!::ReadFile(h, buf, sizeof buf, &n, &ov)) {
                if (::GetLastError() == ERROR_HANDLE_EOF) return content;
                return std::nullopt;
            }
            if (n == 0) return content;
            content.append(buf, n);
            at += n;
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Rewrites an existing regular file through its own handle, for a folder
// where no temporary file can be made. The new bytes go over the old ones
// and the file is cut to their length only once they are all written;
// should that fail, the old bytes are put back as far as the system lets
// us. The file stays the same file, so it keeps its attributes and security.
Status rewriteInPlace(const std::string& target, std::string_view data, const std::string& shownPath) {
    const std::wstring wide = toWidePath(target);
    Handle h(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    const bool readable = h.valid();
    if (!readable && ::GetLastError() == ERROR_ACCESS_DENIED)
        h.h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    if (!h.valid()) return sysFail("open", shownPath, lastErrno());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.h, &info)) return sysFail("open", shownPath, lastErrno());
    if (::GetFileType(h.h) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return sysFail("open", shownPath, EINVAL);
    const std::optional<std::string> old = readable ? readAll(h.h) : std::nullopt;

    auto restore = [&] {
        if (!old) return;
        if (writeAt(h.h, *old, 0) == 0) (void)setSize(h.h, old->size());
        (void)::FlushFileBuffers(h.h);
    };
    if (const int err = writeAt(h.h, data, 0); err != 0) {
        restore();
        return sysFail("write", shownPath, err);
    }
    if (const int err = setSize(h.h, data.size()); err != 0) {
        restore();
        return sysFail("truncate", shownPath, err);
    }
    if (!::FlushFileBuffers(h.h)) return sysFail("sync", shownPath, lastErrno());
    return {};
}

}  // namespace

Status replaceFileContents(const std::string& path, std::string_view data, unsigned newFileMode) {
    const std::string target = resolveTarget(path);
    const std::wstring wideTarget = toWidePath(target);

    WIN32_FILE_ATTRIBUTE_DATA old{};
    const bool exists = ::GetFileAttributesExW(wideTarget.c_str(), GetFileExInfoStandard, &old) != 0;
    if (exists && (old.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return sysFail("open", path, EISDIR);

    TempFile tmp;
    int createErr = 0;
    for (int attempt = 0; attempt < kTempNameTries && !tmp.handle.valid(); ++attempt) {
        std::wstring name = toWidePath(tempNameFor(target));
        // CREATE_NEW: made here and now, never an existing file. Nobody else
        // gets at it while it is being written.
        tmp.handle.h =
            ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (tmp.handle.valid()) {
            tmp.path = std::move(name);
            break;
        }
        const DWORD code = ::GetLastError();
        createErr = errnoFromWin32(code);
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
    if (!tmp.handle.valid()) {
        // A writable file in a folder that takes no new names can still be
        // rewritten where it is.
        if (exists && !(old.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
            auto inPlace = rewriteInPlace(target, data, path);
            // Opening it failed too: the folder's refusal says more.
            if (!inPlace && inPlace.error().failedAt("open")) return sysFail("open", path, createErr);
            return inPlace;
        }
        return sysFail("open", path, createErr);
    }

    if (const int err = writeAt(tmp.handle.h, data, 0); err != 0) return sysFail("write", path, err);
    if (!::FlushFileBuffers(tmp.handle.h)) return sysFail("sync", path, lastErrno());
    const HANDLE h = std::exchange(tmp.handle.h, INVALID_HANDLE_VALUE);
    if (!::CloseHandle(h)) return sysFail("close", path, lastErrno());

    // Windows has one permission bit of its own, read-only: an existing file
    // keeps it (and whether it is hidden or a system file), a new one is
    // read-only when the mode asked for gives its owner no write access.
    const bool readOnly =
        exists ? (old.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 : (newFileMode & kOwnerWrite) == 0;
    DWORD attrs = exists ? (old.dwFileAttributes & kKeptAttributes) : 0;
    if (readOnly) attrs |= FILE_ATTRIBUTE_READONLY;
    if (attrs != 0 && !::SetFileAttributesW(tmp.path.c_str(), attrs)) return sysFail("chmod", path, lastErrno());

    // A read-only file can't be replaced; the old one loses the attribute for
    // the moment of the rename (the new one has it already) and gets it back
    // should the rename fail.
    const bool clearedOld =
        exists && (old.dwFileAttributes & FILE_ATTRIBUTE_READONLY) &&
        ::SetFileAttributesW(wideTarget.c_str(), old.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) != 0;
    // MOVEFILE_WRITE_THROUGH: returns only once the rename is on the disk.
    if (!::MoveFileExW(tmp.path.c_str(), wideTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const int err = lastErrno();
        if (clearedOld) ::SetFileAttributesW(wideTarget.c_str(), old.dwFileAttributes);
        return sysFail("rename", path, err);
    }
    tmp.keep = true;
    return {};
}

}  // namespace vantrel::platform
