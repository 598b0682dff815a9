#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>
#include <optional>
#include <string>

#include "internal/platform/atomic_file.h"
#include "internal/platform/fd.h"
#include "internal/platform/path.h"
#include "internal/platform/sized_read.h"

namespace vantrel::platform {
namespace {

// The file the path names after following symbolic links; the path itself
// when it is no link or the link dangles.
std::string resolveTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) == nullptr) return path;
    return std::string(buf);
}

// Owns the temporary file until it has been renamed into place.
struct TempFile {
    std::string path;
    UniqueFd fd;
    bool keep = false;
    ~TempFile() {
        fd.reset();
        if (!path.empty() && !keep) ::unlink(path.c_str());
    }
};

Status writeFromStart(int fd, std::string_view data, const std::string& shownPath) {
    if (const int err = platform::pwriteAll(fd, data, 0); err != 0) return sysFail("write", shownPath, err);
    return {};
}

// The whole content of the open file, or nothing when it can't be read or
// isn't the size that fstat gave.
std::optional<std::string> readAll(int fd, const std::string& shownPath, int64_t size) {
    std::string content;
    char buf[1 << 14];
    try {
        content.reserve(static_cast<std::size_t>(size));
        auto read = readSized(fd, shownPath, size, buf, [&](std::string_view piece) {
            content.append(piece);
            return true;
        });
        if (!read) return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return content;
}

// Rewrites an existing regular file through its own descriptor, for a
// directory where no temporary file can be made. The new bytes go over the
// old ones and the file is cut to their length only once they are all
// written; should that fail, the old bytes are put back as far as the system
// lets us. The file keeps its inode, so also its owner and permissions.
Status rewriteInPlace(const std::string& target, std::string_view data, const std::string& shownPath) {
    UniqueFd owned(::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const bool readable = owned.valid();
    if (!readable && errno == EACCES) owned.reset(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!owned.valid()) return sysFail("open", shownPath, errno);
    const int fd = owned.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return sysFail("open", shownPath, errno);
    if (!S_ISREG(st.st_mode)) return sysFail("open", shownPath, EINVAL);
    const std::optional<std::string> old = readable ? readAll(fd, shownPath, st.st_size) : std::nullopt;

    auto restore = [&] {
        if (!old) return;
        if (writeFromStart(fd, *old, shownPath)) (void)::ftruncate(fd, static_cast<off_t>(old->size()));
        (void)::fsync(fd);
    };
    if (auto w = writeFromStart(fd, data, shownPath); !w) {
        restore();
        return w;
    }
    if (::ftruncate(fd, static_cast<off_t>(data.size())) != 0) {
        const int err = errno;
        restore();
        return sysFail("truncate", shownPath, err);
    }
    if (::fsync(fd) != 0) return sysFail("sync", shownPath, errno);
    return {};
}

}  // namespace

Status replaceFileContents(const std::string& path, std::string_view data, unsigned newFileMode) {
    const std::string target = resolveTarget(path);

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return sysFail("open", path, EISDIR);

    TempFile tmp;
    std::string name = joinPath(dirName(target), std::string(baseName(target)) + ".tmp-XXXXXX");
    // mkostemp creates the file exclusively with mode 0600.
    tmp.fd.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (!tmp.fd.valid()) {
        const int err = errno;
        // A writable file in a folder that takes no new names (read-only
        // folder, no inodes left) can still be rewritten where it is.
        if (exists && S_ISREG(old.st_mode)) {
            auto inPlace = rewriteInPlace(target, data, path);
            // Opening it failed too: the folder's refusal says more.
            if (!inPlace && inPlace.error().failedAt("open")) return sysFail("open", path, err);
            return inPlace;
        }
        return sysFail("open", path, err);
    }
    tmp.path = name;

    const mode_t mode = exists ? (old.st_mode & 07777) : static_cast<mode_t>(newFileMode & 07777);
    if (::fchmod(tmp.fd.get(), mode) != 0) return sysFail("chmod", path, errno);
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Only privileged callers can hand the file back to its owner; others
        // end up owning the new file, as with any rewrite by them.
        (void)::fchown(tmp.fd.get(), old.st_uid, old.st_gid);
    }
    if (const int err = writeAll(tmp.fd.get(), data); err != 0) return sysFail("write", path, err);
    if (::fsync(tmp.fd.get()) != 0) return sysFail("sync", path, errno);
    const int fd = tmp.fd.release();
    if (::close(fd) != 0) return sysFail("close", path, errno);
    if (::rename(tmp.path.c_str(), target.c_str()) != 0) return sysFail("rename", path, errno);
    tmp.keep = true;

    // Make the rename itself durable; a failure here loses nothing already written.
    const std::string dir = dirName(target);
    if (UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dfd.valid()) (void)::fsync(dfd.get());
    return {};
}

}  // namespace vantrel::platform
