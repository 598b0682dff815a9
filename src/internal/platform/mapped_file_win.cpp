#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "internal/platform/mapped_file.h"
#include "internal/platform/wide.h"
#include "internal/platform/win_error.h"

namespace vantrel::platform {
namespace {

// Closes a raw handle unless it was handed on.
struct HandleGuard {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~HandleGuard() {
        if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
    }
    HANDLE release() { return std::exchange(h, INVALID_HANDLE_VALUE); }
};

std::unexpected<Error> lastFail(std::string_view op, const std::string& path) {
    return sysFail(op, path, errnoFromWin32(::GetLastError()));
}

uintptr_t pageSize() {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwPageSize;
}

}  // namespace

Status statPath(const std::string& path) {
    const std::wstring wide = toWidePath(path);
    // Opening with no access at all follows links (a dangling one is "does
    // not exist") and reads nothing; FILE_FLAG_BACKUP_SEMANTICS lets
    // directories open too.
    HandleGuard h{::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (h.h != INVALID_HANDLE_VALUE) return {};
    const DWORD err = ::GetLastError();
    // Held open by someone who shares nothing: it still exists.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (err == ERROR_SHARING_VIOLATION && ::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return {};
    return sysFail("stat", path, errnoFromWin32(err));
}

Result<MappedFile> MappedFile::open(const std::string& path) {
    MappedFile f;
    f.path_ = path;
    // Others may go on reading, writing, renaming and deleting the file while
    // it is mapped, as on other systems. FILE_FLAG_BACKUP_SEMANTICS opens a
    // directory too, so it is reported as one rather than as "access denied".
    HandleGuard h{::CreateFileW(toWidePath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (h.h == INVALID_HANDLE_VALUE) return lastFail("open", path);
    // Consoles, pipes and devices (NUL, CON ...) are no regular files.
    if (::GetFileType(h.h) != FILE_TYPE_DISK) return notRegularFail(path, NotRegularText::PathOnly);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.h, &info)) return lastFail("stat", path);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return sysFail("read", path, EISDIR);
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;

    // A mapping of an empty file is refused; the view is just empty then.
    HANDLE mapping = nullptr;
    if (size > 0) {
        mapping = ::CreateFileMappingW(h.h, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping == nullptr) return lastFail("mmap", path);
    }
    HandleGuard mappingGuard{mapping != nullptr ? mapping : INVALID_HANDLE_VALUE};

    // The descriptor owns the file handle from here on and closes it.
    f.fd_.reset(::_open_osfhandle(reinterpret_cast<intptr_t>(h.h), _O_RDONLY | _O_BINARY));
    if (!f.fd_.valid()) return sysFail("open", path, errno);
    h.release();
    if (size == 0) return f;

    void* p = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (p == nullptr) return lastFail("mmap", path);
    // The view keeps the mapping alive; its handle is closed by the guard.
    f.data_ = static_cast<const uint8_t*>(p);
    f.size_ = static_cast<size_t>(size);
    return f;
}

// Windows refuses to cut a file short while a view of it is mapped
// (SetEndOfFile fails with ERROR_USER_MAPPED_FILE), so the pages under a
// view never vanish and reads never fault: nothing to watch for here.
bool MappedFile::changed() const { return false; }

void MappedFile::release(std::span<const uint8_t> range) const {
    if (data_ == nullptr || range.empty() || range.data() < data_ || range.data() + range.size() > data_ + size_)
        return;
    const uintptr_t page = pageSize();
    const auto begin = (reinterpret_cast<uintptr_t>(range.data()) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(range.data()) + range.size()) & ~(page - 1);
    // VirtualUnlock on pages that are not locked takes them out of the
    // process's working set (it then reports ERROR_NOT_LOCKED, which is
    // expected); the file's cache keeps them and a later read maps them in
    // again. DiscardVirtualMemory would not do: it is for private memory and
    // may leave the pages' contents undefined.
    if (end > begin) (void)::VirtualUnlock(reinterpret_cast<void*>(begin), end - begin);
}

Status MappedFile::close() {
    guard_ = -1;
    if (data_ != nullptr) ::UnmapViewOfFile(data_);
    data_ = nullptr;
    size_ = 0;
    if (!fd_.valid()) return {};
    if (auto closed = fd_.close(); !closed) return sysFail("close", path_, closed.error().sysErrno);
    return {};
}

}  // namespace vantrel::platform
