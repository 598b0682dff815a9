#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "internal/platform/fs.h"
#include "internal/platform/random.h"
#include "internal/platform/wide.h"
#include "internal/platform/win_error.h"
#include "internal/platform/win_fs.h"

namespace vantrel::platform {
namespace {

// Windows keeps one permission bit, read-only; the Unix bits reported for it.
constexpr uint32_t kFileWritable = 0666;
constexpr uint32_t kFileReadOnly = 0444;
constexpr uint32_t kDirWritable = 0777;
constexpr uint32_t kDirReadOnly = 0555;
constexpr uint32_t kLinkPermissions = 0777;
// Without the owner write bit a new file or directory is made read-only.
constexpr unsigned kOwnerWrite = 0200;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FILETIME counts 100 ns steps from 1601-01-01.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;
constexpr int64_t kFileTimePerSecond = 10000000LL;

constexpr const char* kUniqueSuffix = "XXXXXX";
constexpr std::size_t kUniqueLength = 6;
constexpr std::string_view kUniqueChars = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kUniqueTries = 100;

// Upper bound of directory scans for one tree, so entries that can't be
// removed (permissions, files held open) don't keep the removal going for
// ever.
constexpr long kMaxRemovalSteps = 1L << 20;

// Pause between tries of a refused replacing rename.
constexpr DWORD kReplaceRetryPauseMs = 100;

// The C runtime and ReadFile/WriteFile count in 32 bits.
constexpr std::size_t kMaxIo = std::size_t{1} << 30;

int lastErrno() { return errnoFromWin32(::GetLastError()); }

std::unexpected<Error> plainFail(const char* op, int err) {
    return fail(std::string(op) + ": " + std::strerror(err), err);
}

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) ::CloseHandle(h_);
    }
    HANDLE get() const { return h_; }
    void reset(HANDLE h) {
        if (valid()) ::CloseHandle(h_);
        h_ = h;
    }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

int64_t unixSeconds(const FILETIME& ft) {
    const auto ticks = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return (ticks - kFileTimeUnixEpoch) / kFileTimePerSecond;
}

// Symbolic links, junctions and mount points name another file; other
// reparse points (deduplicated or cloud files) are the file itself.
bool isLinkTag(DWORD tag) { return IsReparseTagNameSurrogate(tag); }

DWORD reparseTag(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) return 0;
    return info.ReparseTag;
}

// The reparse data of links, as the file system hands it out.
struct LinkReparseData {
    DWORD tag;
    WORD dataLength;
    WORD reserved;
    WORD substituteOffset;
    WORD substituteLength;
    WORD printOffset;
    WORD printLength;
    // Symbolic links have a ULONG of flags here, mount points do not.
};
constexpr std::size_t kSymlinkFlagsSize = sizeof(ULONG);

// The length in UTF-8 of the text a link points to (0 when unreadable).
int64_t linkTargetLength(HANDLE h) {
    alignas(LinkReparseData) char buf[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    DWORD got = 0;
    if (!::DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buf, sizeof buf, &got, nullptr)) return 0;
    if (got < sizeof(LinkReparseData)) return 0;
    LinkReparseData d{};
    std::memcpy(&d, buf, sizeof d);
    std::size_t names = sizeof(LinkReparseData);
    if (d.tag == IO_REPARSE_TAG_SYMLINK) {
        names += kSymlinkFlagsSize;
    } else if (d.tag != IO_REPARSE_TAG_MOUNT_POINT) {
        return 0;
    }
    // The print name is what users wrote; the substitute name the system's form.
    const bool usePrint = d.printLength != 0;
    const std::size_t offset = names + (usePrint ? d.printOffset : d.substituteOffset);
    const std::size_t length = usePrint ? d.printLength : d.substituteLength;
    if (offset + length > got) return 0;
    std::wstring target(length / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), buf + offset, target.size() * sizeof(wchar_t));
    return static_cast<int64_t>(fromWide(target).size());
}

// Kind, size and permission bits from a file's attributes (the size of a
// link is left to the caller: it is the length of its target).
void describeAttributes(DWORD attrs, bool link, DWORD sizeHigh, DWORD sizeLow, FileStat& out) {
    const bool readOnly = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
    if (link) {
        out.kind = FileKind::Symlink;
        out.permissions = kLinkPermissions;
    } else if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
        out.kind = FileKind::Directory;
        out.permissions = readOnly ? kDirReadOnly : kDirWritable;
    } else {
        out.kind = FileKind::Regular;
        out.size = static_cast<int64_t>((static_cast<uint64_t>(sizeHigh) << 32) | sizeLow);
        out.permissions = readOnly ? kFileReadOnly : kFileWritable;
    }
}

// 0 and the stat of the open file, or the errno.
int statHandle(HANDLE h, bool describeLink, FileStat& out) {
    out = FileStat{};
    // Consoles, pipes and devices (NUL, CON ...) are no regular files.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        out.kind = FileKind::Other;
        out.permissions = kFileWritable;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return lastErrno();
    const DWORD attrs = info.dwFileAttributes;
    const bool link = describeLink && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(reparseTag(h));
    describeAttributes(attrs, link, info.nFileSizeHigh, info.nFileSizeLow, out);
    if (link) out.size = linkTargetLength(h);
    out.mtime = unixSeconds(info.ftLastWriteTime);
    out.device = info.dwVolumeSerialNumber;
    out.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return 0;
}

// For a file that can't be opened even to read its attributes (held by a
// process that shares nothing): what the directory listing says about it.
// Its identity is unknown.
int statByListing(const std::wstring& wide, bool describeLink, FileStat& out) {
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return lastErrno();
    ::FindClose(find);
    out = FileStat{};
    const DWORD attrs = data.dwFileAttributes;
    const bool link = describeLink && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(data.dwReserved0);
    describeAttributes(attrs, link, data.nFileSizeHigh, data.nFileSizeLow, out);
    out.mtime = unixSeconds(data.ftLastWriteTime);
    return 0;
}

// Stat of a wide path, following a final link or describing it.
int statWide(const std::wstring& wide, bool follow, FileStat& out) {
    // Attribute access only, and FILE_FLAG_BACKUP_SEMANTICS so that
    // directories open too.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    Handle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!h.valid()) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_SHARING_VIOLATION) return statByListing(wide, !follow, out);
        return errnoFromWin32(code);
    }
    return statHandle(h.get(), !follow, out);
}

// Whether the path is a link (symbolic link, junction), by its own attributes.
bool isLink(const std::wstring& wide, DWORD attrs) {
    if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    FileStat st;
    return statWide(wide, false, st) == 0 && st.isSymlink();
}

// An access-denied open of a directory for writing is "is a directory".
int openErrno(const std::wstring& wide, DWORD code) {
    if (code == ERROR_ACCESS_DENIED) {
        const DWORD attrs = ::GetFileAttributesW(wide.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return EISDIR;
    }
    return errnoFromWin32(code);
}

// A C-runtime descriptor that owns the handle from now on (binary mode; the
// handle was made not inheritable).
Result<UniqueFd> toDescriptor(Handle& h, int crtFlags, const std::string& shown) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h.get()), crtFlags | _O_BINARY);
    if (fd < 0) return sysFail("open", shown, EMFILE);
    h.release();
    return UniqueFd(fd);
}

// How a mode opens a file, in CreateFileW terms.
struct OpenRequest {
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;  // of a file made by the open
    bool directoryToo = true;                  // FILE_FLAG_BACKUP_SEMANTICS
    bool noFollow = false;                     // FILE_FLAG_OPEN_REPARSE_POINT
    bool refuseLink = false;
    int crtFlags = _O_RDONLY;
};

OpenRequest requestFor(OpenMode mode, unsigned perm) {
    OpenRequest req;
    const DWORD newAttrs = (perm & kOwnerWrite) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    switch (mode) {
        // Directories open for reading as on other systems; the caller's kind
        // check turns them away.
        case OpenMode::Read: break;
        case OpenMode::ReadNoFollow:
            req.noFollow = true;
            req.refuseLink = true;
            break;
        case OpenMode::CreateTruncate:
            req.access = GENERIC_READ | GENERIC_WRITE;
            // OPEN_ALWAYS and an explicit cut rather than CREATE_ALWAYS, which
            // would also reset the attributes of an existing file.
            req.disposition = OPEN_ALWAYS;
            req.attributes = newAttrs;
            req.directoryToo = false;
            req.crtFlags = 0;
            break;
        case OpenMode::CreateExclusive:
            req.access = GENERIC_WRITE;
            // Fails when any name, a dangling link included, is there.
            req.disposition = CREATE_NEW;
            req.attributes = newAttrs;
            req.directoryToo = false;
            req.noFollow = true;
            req.crtFlags = 0;
            break;
        case OpenMode::CreateExclusiveReadWrite:
            req.access = GENERIC_READ | GENERIC_WRITE;
            req.disposition = CREATE_NEW;
            req.attributes = newAttrs;
            req.directoryToo = false;
            req.noFollow = true;
            req.crtFlags = 0;
            break;
        case OpenMode::AppendNoFollow:
            // Append-only access: every write goes to the end, whoever else
            // writes the file.
            req.access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
            req.disposition = OPEN_ALWAYS;
            req.attributes = newAttrs;
            req.directoryToo = false;
            req.noFollow = true;
            req.refuseLink = true;
            req.crtFlags = _O_APPEND;
            break;
        case OpenMode::AppendExisting:
            // Write access, as pipes and consoles take no append-only
            // handle; a file on disk gets the runtime's append mode in
            // finishOpen, so each write goes to its end. Links are followed.
            req.access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
            req.disposition = OPEN_EXISTING;
            req.directoryToo = false;
            req.crtFlags = 0;
            break;
    }
    return req;
}

// The checks after an open and the hand-over to a descriptor. `existed`:
// the open found the file rather than making it.
Result<UniqueFd> finishOpen(Handle& h, const OpenRequest& req, OpenMode mode, bool existed, const std::string& shown) {
    const bool onDisk = ::GetFileType(h.get()) == FILE_TYPE_DISK;
    if (req.refuseLink && onDisk) {
        FILE_ATTRIBUTE_TAG_INFO info{};
        if (!::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info))
            return sysFail("open", shown, lastErrno());
        if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(info.ReparseTag))
            return sysFail("open", shown, ELOOP);
    }
    if (mode == OpenMode::CreateTruncate && existed && onDisk) {
        FILE_END_OF_FILE_INFO eof{};
        if (!::SetFileInformationByHandle(h.get(), FileEndOfFileInfo, &eof, sizeof eof))
            return sysFail("open", shown, lastErrno());
    }
    const int appendToFile = mode == OpenMode::AppendExisting && onDisk ? _O_APPEND : 0;
    return toDescriptor(h, req.crtFlags | appendToFile, shown);
}

Result<UniqueFd> openWide(const std::wstring& wide, const std::string& shown, OpenMode mode, unsigned perm) {
    const OpenRequest req = requestFor(mode, perm);
    const DWORD flags = req.attributes | (req.directoryToo ? FILE_FLAG_BACKUP_SEMANTICS : 0) |
                        (req.noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    // Shared with everyone, so others can go on reading, writing, renaming
    // and deleting the file as on other systems; a file that someone else
    // holds without sharing fails with EBUSY. The handle is not inherited.
    Handle h(::CreateFileW(wide.c_str(), req.access, kShareAll, nullptr, req.disposition, flags, nullptr));
    if (!h.valid()) return sysFail("open", shown, openErrno(wide, ::GetLastError()));
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    return finishOpen(h, req, mode, existed, shown);
}

// Opens relative to a directory handle: NtCreateFile with the directory as
// its root, the one call that opens a name inside an open directory, so a
// directory swapped for a link meanwhile redirects nothing.
using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                        ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);

struct NtCalls {
    NtCreateFileFn createFile = nullptr;
    RtlNtStatusToDosErrorFn toDosError = nullptr;
};

// ntdll is loaded in every process; its entry points are looked up once.
const NtCalls& ntCalls() {
    static const NtCalls calls = [] {
        NtCalls c;
        if (const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll"); ntdll != nullptr) {
            c.createFile =
                reinterpret_cast<NtCreateFileFn>(reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "NtCreateFile")));
            c.toDosError = reinterpret_cast<RtlNtStatusToDosErrorFn>(
                reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
        }
        return c;
    }();
    return calls;
}

// NT status codes that say more than their Win32 translation.
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103L);
// What the open did, in IO_STATUS_BLOCK.Information.
constexpr ULONG_PTR kFileOpened = 1;
// NtCreateFile's create options and dispositions (ntifs.h).
constexpr ULONG kFileDirectoryFile = 0x00000001;
constexpr ULONG kFileNonDirectoryFile = 0x00000040;
constexpr ULONG kFileOpenForBackupIntent = 0x00004000;
constexpr ULONG kFileOpen = 0x00000001;
constexpr ULONG kFileCreate = 0x00000002;
constexpr ULONG kFileOpenIf = 0x00000003;

struct RelativeOpen {
    ACCESS_MASK access = 0;
    ULONG attributes = FILE_ATTRIBUTE_NORMAL;
    ULONG disposition = kFileOpen;
    ULONG options = 0;
};

// 0 and the handle of `name` inside the directory `dir`, or the errno.
int openRelative(int dir, const std::string& name, const RelativeOpen& how, Handle& out, bool* existed = nullptr) {
    const HANDLE root = handleOf(dir);
    if (root == INVALID_HANDLE_VALUE) return EBADF;
    const NtCalls& nt = ntCalls();
    if (nt.createFile == nullptr || nt.toDosError == nullptr) return ENOSYS;
    std::wstring element = toWide(name);
    std::replace(element.begin(), element.end(), L'/', L'\\');
    if (element.empty()) return ENOENT;
    const std::size_t bytes = element.size() * sizeof(wchar_t);
    if (bytes > USHRT_MAX - sizeof(wchar_t)) return ENAMETOOLONG;
    UNICODE_STRING us{};
    us.Buffer = element.data();
    us.Length = static_cast<USHORT>(bytes);
    us.MaximumLength = static_cast<USHORT>(bytes);
    // No OBJ_INHERIT: the handle stays out of child processes.
    OBJECT_ATTRIBUTES oa{};
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, root, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE h = INVALID_HANDLE_VALUE;
    // Synchronous I/O, as CreateFileW handles do, for the C runtime's reads.
    const NTSTATUS status = nt.createFile(&h, how.access | SYNCHRONIZE, &oa, &io, nullptr, how.attributes, kShareAll,
                                          how.disposition, how.options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) {
        if (status == kStatusFileIsADirectory) return EISDIR;
        if (status == kStatusNotADirectory) return ENOTDIR;
        return errnoFromWin32(nt.toDosError(status));
    }
    out.reset(h);
    if (existed != nullptr) *existed = io.Information == kFileOpened;
    return 0;
}

Result<UniqueFd> openRelativeFile(int dir, const std::string& name, OpenMode mode, unsigned perm) {
    const OpenRequest req = requestFor(mode, perm);
    RelativeOpen how;
    how.access = req.access;
    how.attributes = req.attributes;
    how.disposition = req.disposition == CREATE_NEW    ? kFileCreate
                      : req.disposition == OPEN_ALWAYS ? kFileOpenIf
                                                       : kFileOpen;
    how.options = (req.directoryToo ? kFileOpenForBackupIntent : kFileNonDirectoryFile) |
                  (req.noFollow ? FILE_OPEN_REPARSE_POINT : 0);
    Handle h;
    bool existed = false;
    if (const int err = openRelative(dir, name, how, h, &existed); err != 0) return sysFail("open", name, err);
    return finishOpen(h, req, mode, existed, name);
}

// FILE_DISPOSITION_INFO_EX (Windows 10 1809 on): the name goes at once even
// while others hold the file open, as unlink does, and the read-only
// attribute does not stand in the way.
constexpr DWORD kDispositionDelete = 0x00000001;
constexpr DWORD kDispositionPosixSemantics = 0x00000002;
constexpr DWORD kDispositionIgnoreReadOnly = 0x00000010;
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct DispositionInfoEx {
    DWORD flags;
};

// Deletes the file or link open as `h` (opened with DELETE access and as
// the link itself). A directory that is no link is refused with EISDIR.
int removeByHandle(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return lastErrno();
    const bool link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(tag.ReparseTag);
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link) return EISDIR;
    DispositionInfoEx posix{kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly};
    if (::SetFileInformationByHandle(h, kFileDispositionInfoEx, &posix, sizeof posix)) return 0;
    // Older systems and other file systems: the name goes when the last
    // handle to the file is closed.
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    if (::SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose)) return 0;
    const DWORD code = ::GetLastError();
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_READONLY)) return errnoFromWin32(code);
    // A read-only file is removed as on other systems: without the
    // attribute, which it gets back if the removal still fails. Zero times
    // in FILE_BASIC_INFO leave them as they are.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = tag.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return errnoFromWin32(code);
    if (::SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose)) return 0;
    const int err = lastErrno();
    basic.FileAttributes = tag.FileAttributes;
    ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
    return err;
}

// Access for removing a file: the right to delete it, and to change its
// attributes when the read-only one must go first (asked for, not required).
constexpr ACCESS_MASK kRemoveAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
constexpr ACCESS_MASK kRemoveAccessMinimal = DELETE | FILE_READ_ATTRIBUTES;

// Runs `call` and, when it is refused because of the read-only attribute
// (which only Windows checks there), once more without it. The attribute
// comes back if the second try fails too.
template <class Call>
bool despiteReadOnly(const std::wstring& wide, Call call) {
    if (call()) return true;
    if (::GetLastError() != ERROR_ACCESS_DENIED) return false;
    const DWORD attrs = ::GetFileAttributesW(wide.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_READONLY)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!::SetFileAttributesW(wide.c_str(), attrs & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (call()) return true;
    const DWORD code = ::GetLastError();
    ::SetFileAttributesW(wide.c_str(), attrs);
    ::SetLastError(code);
    return false;
}

int removeWide(const std::wstring& wide) {
    // The link itself, not what it points to.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    Handle h(::CreateFileW(wide.c_str(), kRemoveAccess, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!h.valid() && ::GetLastError() == ERROR_ACCESS_DENIED)
        h.reset(::CreateFileW(wide.c_str(), kRemoveAccessMinimal, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!h.valid()) return lastErrno();
    return removeByHandle(h.get());
}

bool isDotOrDotDot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

int makeDirectoryWide(const std::wstring& wide, unsigned perm) {
    if (!::CreateDirectoryW(wide.c_str(), nullptr)) return lastErrno();
    if (!(perm & kOwnerWrite)) (void)::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY);
    return 0;
}

}  // namespace

// Walks with a list of directories instead of recursing, so the stack does
// not grow with the depth of the tree.
int removeTreeWide(std::wstring root) {
    // Names are joined with one separator, and the long-path form takes no
    // doubled ones.
    while (root.size() > 1 && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
    FileStat top;
    if (const int err = statWide(root, false, top); err != 0) return err == ENOENT ? 0 : err;
    if (!top.isDir()) return removeWide(root);
    int first = 0;
    const auto note = [&first](int err) {
        if (first == 0 && err != 0 && err != ENOENT) first = err;
    };
    std::vector<std::wstring> pending{root};
    // Directories that stayed after their contents were dealt with: not
    // entered again.
    std::set<std::wstring> kept;
    for (long step = 0; step < kMaxRemovalSteps && !pending.empty(); ++step) {
        const std::wstring dir = pending.back();
        bool descended = false;
        WIN32_FIND_DATAW entry;
        const HANDLE find = ::FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                               nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) {
            note(lastErrno());
        } else {
            do {
                if (isDotOrDotDot(entry.cFileName)) continue;
                std::wstring child = dir + L"\\" + entry.cFileName;
                const DWORD attrs = entry.dwFileAttributes;
                // A link to a directory goes as itself; other reparse points
                // (deduplicated or cloud folders) are the folder itself.
                const bool link = (attrs & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(entry.dwReserved0);
                if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) || link) {
                    note(removeWide(child));
                    continue;
                }
                if (kept.contains(child)) continue;
                pending.push_back(std::move(child));
                descended = true;
                break;
            } while (::FindNextFileW(find, &entry) != 0);
            ::FindClose(find);
        }
        if (descended) continue;
        // As empty as it gets: remove it, and its parent scans again.
        if (!despiteReadOnly(dir, [&] { return ::RemoveDirectoryW(dir.c_str()) != 0; })) note(lastErrno());
        // A directory someone else still holds open may linger until they
        // close it; it counts as gone once its name can't be opened.
        if (::GetFileAttributesW(dir.c_str()) != INVALID_FILE_ATTRIBUTES) kept.insert(dir);
        pending.pop_back();
    }
    if (first == 0 && ::GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES) first = ENOTEMPTY;
    return first;
}

Result<UniqueFd> openFile(const std::string& path, OpenMode mode, unsigned perm) {
    return openWide(toWidePath(path), path, mode, perm);
}

Result<FileStat> statPathFollow(const std::string& path) {
    FileStat st;
    if (const int err = statWide(toWidePath(path), true, st); err != 0) return sysFail("stat", path, err);
    return st;
}

Result<FileStat> statPathNoFollow(const std::string& path) {
    FileStat st;
    if (const int err = statWide(toWidePath(path), false, st); err != 0) return sysFail("lstat", path, err);
    return st;
}

Result<FileStat> statFd(int fd) {
    const HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return plainFail("fstat", EBADF);
    FileStat st;
    if (const int err = statHandle(h, false, st); err != 0) return plainFail("fstat", err);
    return st;
}

Result<std::vector<std::string>> listDirectory(const std::string& dir) {
    const std::wstring wide = toWidePath(dir);
    const DWORD attrs = ::GetFileAttributesW(wide.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return sysFail("open", dir, lastErrno());
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return sysFail("open", dir, ENOTDIR);
    std::wstring pattern = wide;
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    std::vector<std::string> names;
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // The root of a drive has no "." and "..": empty, it matches nothing.
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return names;
        return sysFail("open", dir, lastErrno());
    }
    int err = 0;
    for (;;) {
        const std::wstring_view n = data.cFileName;
        if (n != L"." && n != L"..") names.push_back(fromWide(n));
        if (!::FindNextFileW(find, &data)) {
            if (::GetLastError() != ERROR_NO_MORE_FILES) err = lastErrno();
            break;
        }
    }
    ::FindClose(find);
    if (err != 0) return sysFail("readdirent", dir, err);
    return names;
}

Status makeDirectory(const std::string& path, unsigned perm) {
    if (const int err = makeDirectoryWide(toWidePath(path), perm); err != 0) return sysFail("mkdir", path, err);
    return {};
}

// The directory inherits the access rules of the folder it is made in (for
// the temporary folder: its user's own); Windows has no mode bits to narrow.
Result<std::string> makeUniqueDirectory(const std::string& prefix) {
    int err = EEXIST;
    for (int attempt = 0; attempt < kUniqueTries && err == EEXIST; ++attempt) {
        auto random = cryptoRandomBytes(kUniqueLength);
        if (!random) return sysFail("mkdir", prefix + kUniqueSuffix, random.error().sysErrno);
        std::string path = prefix;
        for (const char c : *random) path += kUniqueChars[static_cast<unsigned char>(c) % kUniqueChars.size()];
        if (::CreateDirectoryW(toWidePath(path).c_str(), nullptr)) return path;
        err = lastErrno();
    }
    return sysFail("mkdir", prefix + kUniqueSuffix, err);
}

Status removeDirectory(const std::string& path) {
    const std::wstring wide = toWidePath(path);
    const DWORD attrs = ::GetFileAttributesW(wide.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return sysFail("rmdir", path, lastErrno());
    // A link, even to a directory, is no directory to remove.
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) || isLink(wide, attrs)) return sysFail("rmdir", path, ENOTDIR);
    if (!despiteReadOnly(wide, [&] { return ::RemoveDirectoryW(wide.c_str()) != 0; }))
        return sysFail("rmdir", path, lastErrno());
    return {};
}

Status removeTree(const std::string& path) {
    if (const int err = removeTreeWide(toWidePath(path)); err != 0) return sysFail("remove", path, err);
    return {};
}

Status removeFile(const std::string& path) {
    if (const int err = removeWide(toWidePath(path)); err != 0) return sysFail("remove", path, err);
    return {};
}

Status renamePath(const std::string& from, const std::string& to) {
    const std::wstring wideFrom = toWidePath(from);
    const std::wstring wideTo = toWidePath(to);
    // A read-only file at `to` is replaced as on other systems.
    if (!despiteReadOnly(
            wideTo, [&] { return ::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; }))
        return sysFail("rename", from, lastErrno());
    return {};
}

Status replaceFile(const std::string& from, const std::string& to) {
    const ULONGLONG deadline = ::GetTickCount64() + kReplaceRetryMs;
    for (;;) {
        auto renamed = renamePath(from, to);
        if (renamed) return renamed;
        // A sharing refusal reads as access denied or as a sharing violation.
        const int err = renamed.error().sysErrno;
        if ((err != EACCES && err != EBUSY) || ::GetTickCount64() >= deadline) return renamed;
        ::Sleep(kReplaceRetryPauseMs);
    }
}

// The look and the removal go through one handle, so no other file can
// take the name in between.
Result<bool> removeFileIfSame(const std::string& path, const FileStat& identity) {
    const std::wstring wide = toWidePath(path);
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    Handle h(::CreateFileW(wide.c_str(), kRemoveAccess, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!h.valid() && ::GetLastError() == ERROR_ACCESS_DENIED)
        h.reset(::CreateFileW(wide.c_str(), kRemoveAccessMinimal, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!h.valid()) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
        return sysFail("remove", path, errnoFromWin32(code));
    }
    FileStat st;
    if (const int err = statHandle(h.get(), true, st); err != 0) return sysFail("remove", path, err);
    if (!sameFile(st, identity)) return false;
    if (const int err = removeByHandle(h.get()); err != 0) return sysFail("remove", path, err);
    return true;
}

// Windows keeps only the read-only attribute: set when the mode gives the
// owner no write access, cleared otherwise. A link is followed, as chmod does.
Status setPermissions(const std::string& path, unsigned mode) {
    Handle h(::CreateFileW(toWidePath(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return sysFail("chmod", path, lastErrno());
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic))
        return sysFail("chmod", path, lastErrno());
    DWORD attrs = basic.FileAttributes;
    if (mode & kOwnerWrite) {
        attrs &= ~DWORD{FILE_ATTRIBUTE_READONLY};
    } else {
        attrs |= FILE_ATTRIBUTE_READONLY;
    }
    if (attrs == basic.FileAttributes) return {};
    // Zero times in FILE_BASIC_INFO leave them as they are.
    FILE_BASIC_INFO change{};
    change.FileAttributes = attrs != 0 ? attrs : FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(h.get(), FileBasicInfo, &change, sizeof change))
        return sysFail("chmod", path, lastErrno());
    return {};
}

Result<UniqueFd> openDirectory(int dir, const std::string& name) {
    // Shared for deletion too, so the directory can be removed while open,
    // as elsewhere. A link is opened as itself, to be refused below.
    const DWORD access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    Handle h;
    if (dir == kNoDir) {
        h.reset(::CreateFileW(toWidePath(name).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h.valid()) return sysFail("open", name, lastErrno());
    } else {
        RelativeOpen how;
        how.access = access;
        how.options = kFileOpenForBackupIntent | FILE_OPEN_REPARSE_POINT;
        if (const int err = openRelative(dir, name, how, h); err != 0) return sysFail("open", name, err);
    }
    if (::GetFileType(h.get()) != FILE_TYPE_DISK) return sysFail("open", name, ENOTDIR);
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info))
        return sysFail("open", name, lastErrno());
    if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(info.ReparseTag))
        return sysFail("open", name, ELOOP);
    if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return sysFail("open", name, ENOTDIR);
    return toDescriptor(h, _O_RDONLY, name);
}

Status makeDirectoryAt(int dir, const std::string& name, unsigned perm) {
    if (dir == kNoDir) return makeDirectory(name, perm);
    RelativeOpen how;
    how.access = FILE_LIST_DIRECTORY;
    how.attributes = (perm & kOwnerWrite) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    how.disposition = kFileCreate;
    how.options = kFileDirectoryFile;
    Handle h;
    if (const int err = openRelative(dir, name, how, h); err != 0) return sysFail("mkdir", name, err);
    return {};
}

Result<FileStat> statAt(int dir, const std::string& name) {
    if (dir == kNoDir) {
        FileStat st;
        if (const int err = statWide(toWidePath(name), false, st); err != 0) return sysFail("lstat", name, err);
        return st;
    }
    RelativeOpen how;
    how.access = FILE_READ_ATTRIBUTES;
    how.options = kFileOpenForBackupIntent | FILE_OPEN_REPARSE_POINT;
    Handle h;
    FileStat st;
    int err = openRelative(dir, name, how, h);
    if (err == 0) err = statHandle(h.get(), true, st);
    if (err != 0) return sysFail("lstat", name, err);
    return st;
}

Status removeFileAt(int dir, const std::string& name) {
    if (dir == kNoDir) return removeFile(name);
    RelativeOpen how;
    how.access = kRemoveAccess;
    how.options = kFileOpenForBackupIntent | FILE_OPEN_REPARSE_POINT;
    Handle h;
    int err = openRelative(dir, name, how, h);
    if (err == EACCES) {
        how.access = kRemoveAccessMinimal;
        err = openRelative(dir, name, how, h);
    }
    if (err == 0) err = removeByHandle(h.get());
    if (err != 0) return sysFail("remove", name, err);
    return {};
}

Result<UniqueFd> openFileAt(int dir, const std::string& name, OpenMode mode, unsigned perm) {
    if (dir == kNoDir) return openFile(name, mode, perm);
    return openRelativeFile(dir, name, mode, perm);
}

Result<std::size_t> readSome(int fd, char* buf, std::size_t n) {
    for (;;) {
        _doserrno = 0;
        const int got = ::_read(fd, buf, static_cast<unsigned>(std::min(n, kMaxIo)));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        const unsigned long code = _doserrno;
        return plainFail("read", code != 0 ? errnoFromWin32(code) : errno);
    }
}

Result<std::size_t> readAt(int fd, char* buf, std::size_t n, int64_t at) {
    const HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return plainFail("read", EBADF);
    if (at < 0) return plainFail("read", EINVAL);
    // ReadFile at an offset moves the file position too, unlike pread: it is
    // put back afterwards.
    LARGE_INTEGER saved{};
    const bool havePosition = ::SetFilePointerEx(h, LARGE_INTEGER{}, &saved, FILE_CURRENT) != 0;
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(at) & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(at) >> 32);
    DWORD got = 0;
    const bool ok = ::ReadFile(h, buf, static_cast<DWORD>(std::min(n, kMaxIo)), &got, &ov) != 0;
    const DWORD code = ok ? 0 : ::GetLastError();
    if (havePosition) ::SetFilePointerEx(h, saved, nullptr, FILE_BEGIN);
    // Reading at or past the end is the end, not a failure.
    if (!ok && code != ERROR_HANDLE_EOF && code != ERROR_BROKEN_PIPE) return plainFail("read", errnoFromWin32(code));
    return static_cast<std::size_t>(ok ? got : 0);
}

Result<std::size_t> writeSome(int fd, const char* buf, std::size_t n) {
    for (;;) {
        _doserrno = 0;
        const int put = ::_write(fd, buf, static_cast<unsigned>(std::min(n, kMaxIo)));
        if (put >= 0) return static_cast<std::size_t>(put);
        if (errno == EINTR) continue;
        const unsigned long code = _doserrno;
        return plainFail("write", code != 0 ? errnoFromWin32(code) : errno);
    }
}

Status syncFd(int fd) {
    const HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return plainFail("sync", EBADF);
    // Flushing a pipe waits for its reader; like fsync there, refuse.
    if (::GetFileType(h) != FILE_TYPE_DISK) return plainFail("sync", EINVAL);
    if (!::FlushFileBuffers(h)) return plainFail("sync", lastErrno());
    return {};
}

Status closeFd(int fd) {
    if (::_close(fd) != 0) return plainFail("close", errno);
    return {};
}

}  // namespace vantrel::platform
