#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "internal/platform/fs.h"

namespace vantrel::platform {
namespace {

constexpr unsigned kPermissionMask = 07777;
constexpr const char* kUniqueSuffix = "XXXXXX";

FileStat fromStat(const struct stat& st) {
    FileStat s;
    if (S_ISREG(st.st_mode)) {
        s.kind = FileKind::Regular;
    } else if (S_ISDIR(st.st_mode)) {
        s.kind = FileKind::Directory;
    } else if (S_ISLNK(st.st_mode)) {
        s.kind = FileKind::Symlink;
    }
    s.size = static_cast<int64_t>(st.st_size);
    s.permissions = static_cast<uint32_t>(st.st_mode & kPermissionMask);
    s.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
    s.device = static_cast<uint64_t>(st.st_dev);
    s.inode = static_cast<uint64_t>(st.st_ino);
    return s;
}

int openFlags(OpenMode mode) {
    switch (mode) {
        // Non-blocking, so opening a FIFO without a writer does not hang; the
        // flag is cleared again for a regular file.
        case OpenMode::Read: return O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        case OpenMode::ReadNoFollow: return O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        case OpenMode::CreateTruncate: return O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
        case OpenMode::CreateExclusive: return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        case OpenMode::CreateExclusiveReadWrite: return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        case OpenMode::AppendNoFollow: return O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        case OpenMode::AppendExisting: return O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    }
    return O_RDONLY | O_CLOEXEC;
}

// Opens relative to `dir` (or the working directory for kNoDir) and, for the
// non-blocking modes, makes a regular file's descriptor blocking again (any
// descriptor of AppendExisting: its writes must not fail half-way with
// EAGAIN when a pipe is full).
Result<UniqueFd> openRelative(int dir, const std::string& path, OpenMode mode, unsigned perm) {
    const int flags = openFlags(mode);
    UniqueFd fd(::openat(dir == kNoDir ? AT_FDCWD : dir, path.c_str(), flags, static_cast<mode_t>(perm)));
    if (!fd.valid()) return sysFail("open", path, errno);
    if ((flags & O_NONBLOCK) == 0) return fd;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return sysFail("open", path, errno);
    if (!S_ISREG(st.st_mode) && mode != OpenMode::AppendExisting) return fd;
    const int now = ::fcntl(fd.get(), F_GETFL);
    if (now < 0 || ::fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK) != 0) return sysFail("open", path, errno);
    return fd;
}

}  // namespace

Result<UniqueFd> openFile(const std::string& path, OpenMode mode, unsigned perm) {
    return openRelative(kNoDir, path, mode, perm);
}

Result<FileStat> statPathFollow(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return sysFail("stat", path, errno);
    return fromStat(st);
}

Result<FileStat> statPathNoFollow(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return sysFail("lstat", path, errno);
    return fromStat(st);
}

Result<FileStat> statFd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::string("fstat: ") + std::strerror(errno), errno);
    return fromStat(st);
}

Result<std::vector<std::string>> listDirectory(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return sysFail("open", dir, errno);
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (e == nullptr) break;
        const std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        names.emplace_back(n);
    }
    const int err = errno;
    ::closedir(d);
    if (err != 0) return sysFail("readdirent", dir, err);
    return names;
}

Status makeDirectory(const std::string& path, unsigned perm) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(perm)) != 0) return sysFail("mkdir", path, errno);
    return {};
}

Result<std::string> makeUniqueDirectory(const std::string& prefix) {
    const std::string pattern = prefix + kUniqueSuffix;
    std::string path = pattern;  // mkdtemp fills in the X's, even when it fails
    if (::mkdtemp(path.data()) == nullptr) return sysFail("mkdir", pattern, errno);
    return path;
}

Status removeDirectory(const std::string& path) {
    if (::rmdir(path.c_str()) != 0) return sysFail("rmdir", path, errno);
    return {};
}

Status removeTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return sysFail("remove", path, ec.value());
    return {};
}

Status removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return sysFail("remove", path, errno);
    return {};
}

Status replaceFile(const std::string& from, const std::string& to) { return renamePath(from, to); }

// Between the look and the removal another process could still rename a
// file of its own to the path; the window is two system calls wide.
Result<bool> removeFileIfSame(const std::string& path, const FileStat& identity) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        return sysFail("remove", path, errno);
    }
    if (!sameFile(fromStat(st), identity)) return false;
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return false;
        return sysFail("remove", path, errno);
    }
    return true;
}

Status setPermissions(const std::string& path, unsigned mode) {
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return sysFail("chmod", path, errno);
    return {};
}

Status renamePath(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return sysFail("rename", from, errno);
    return {};
}

Result<UniqueFd> openDirectory(int dir, const std::string& name) {
    UniqueFd fd(
        ::openat(dir == kNoDir ? AT_FDCWD : dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return sysFail("open", name, errno);
    return fd;
}

Status makeDirectoryAt(int dir, const std::string& name, unsigned perm) {
    if (::mkdirat(dir, name.c_str(), static_cast<mode_t>(perm)) != 0) return sysFail("mkdir", name, errno);
    return {};
}

Result<FileStat> statAt(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return sysFail("lstat", name, errno);
    return fromStat(st);
}

Status removeFileAt(int dir, const std::string& name) {
    if (::unlinkat(dir, name.c_str(), 0) != 0) return sysFail("remove", name, errno);
    return {};
}

Result<UniqueFd> openFileAt(int dir, const std::string& name, OpenMode mode, unsigned perm) {
    return openRelative(dir, name, mode, perm);
}

Result<std::size_t> readSome(int fd, char* buf, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd, buf, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(std::string("read: ") + std::strerror(errno), errno);
    }
}

Result<std::size_t> readAt(int fd, char* buf, std::size_t n, int64_t at) {
    for (;;) {
        const ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(at));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(std::string("read: ") + std::strerror(errno), errno);
    }
}

Result<std::size_t> writeSome(int fd, const char* buf, std::size_t n) {
    for (;;) {
        const ssize_t put = ::write(fd, buf, n);
        if (put >= 0) return static_cast<std::size_t>(put);
        if (errno != EINTR) return fail(std::string("write: ") + std::strerror(errno), errno);
    }
}

Status syncFd(int fd) {
    if (::fsync(fd) != 0) return fail(std::string("sync: ") + std::strerror(errno), errno);
    return {};
}

Status closeFd(int fd) {
    if (::close(fd) != 0) return fail(std::string("close: ") + std::strerror(errno), errno);
    return {};
}

}  // namespace vantrel::platform
