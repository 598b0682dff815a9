#include "internal/util/file.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/platform/fd.h"
#include "internal/platform/fs.h"
#include "internal/platform/platform.h"
#include "internal/platform/sized_read.h"
#include "internal/util/path.h"

namespace vantrel::util {
namespace {

constexpr unsigned kNewFileMode = 0666;
constexpr std::size_t kCopyBufferSize = 1 << 17;
constexpr std::size_t kReadBufferSize = 1 << 16;

// Serialises CopyFile across all workers of the process.
std::mutex g_copyLock;

// Copies what the source's size said at its open, and no more.
Status copyBytes(int in, int out, const std::string& src, const std::string& dst) {
    auto size = platform::statFd(in);
    if (!size) return sysFail("read", src, size.error().sysErrno);
    std::vector<char> buf(kCopyBufferSize);
    int writeErr = 0;
    auto read = platform::readSized(in, src, size->size, buf, [&](std::string_view piece) {
        writeErr = platform::writeAll(out, piece);
        return writeErr == 0;
    });
    if (writeErr != 0) return sysFail("write", dst, writeErr);
    return read;
}

}  // namespace

Result<platform::UniqueFd> OpenRegularFile(const std::string& path) {
    // The open does not wait for a FIFO's writer; the kind is checked here.
    auto fd = platform::openFile(path, platform::OpenMode::Read);
    if (!fd) return std::unexpected(fd.error());
    auto st = platform::statFd(fd->get());
    if (!st) return sysFail("open", path, st.error().sysErrno);
    if (st->isDir()) return sysFail("open", path, EISDIR);
    if (!st->isRegular()) return notRegularFail(path);
    return fd;
}

Result<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes) {
    auto fd = OpenRegularFile(path);
    if (!fd) return std::unexpected(fd.error());
    const auto tooLarge = [&] {
        return fail("read " + path + ": larger than " + std::to_string(maxBytes) + " bytes", EFBIG);
    };
    auto st = platform::statFd(fd->get());
    if (!st) return sysFail("read", path, st.error().sysErrno);
    const auto size = static_cast<std::uint64_t>(st->size);
    if (size > maxBytes) return tooLarge();
    std::string content;
    try {
        content.reserve(static_cast<std::size_t>(size));
        char buf[kReadBufferSize];
        auto read = platform::readSized(fd->get(), path, st->size, buf, [&](std::string_view piece) {
            content.append(piece);
            return true;
        });
        if (!read) return std::unexpected(read.error());
    } catch (const std::bad_alloc&) {
        return sysFail("read", path, ENOMEM);
    }
    return content;
}

bool FileExists(const std::string& path) {
    auto st = platform::statPathFollow(path);
    return st && !st->isDir();
}

bool DirExists(const std::string& path) {
    auto st = platform::statPathFollow(path);
    return st && st->isDir();
}

Result<std::string> ResolveAbsPath(const std::string& path) {
    if (platform::isAbsolutePath(path)) return path;
    auto exe = platform::executablePath();
    if (!exe) return std::unexpected(exe.error());
    return joinPath(dirName(*exe), path);
}

Status CopyFile(const std::string& src, const std::string& dst) {
    std::lock_guard lock(g_copyLock);
    // Declared in this order so dst is closed before src, then the lock goes.
    auto in = OpenRegularFile(src);
    if (!in) return std::unexpected(in.error());
    if (FileExists(dst)) logger::Debug("file: ", dst, " already exists, old one will be overwritten");
    auto out = platform::openFile(dst, platform::OpenMode::CreateTruncate, kNewFileMode);
    if (!out) return std::unexpected(out.error());
    // A cut-off copy must not stay behind: the collection directory is packed
    // and uploaded whole, and a truncated map or symbol file would reach the
    // service as if it were good. The old content went with O_TRUNC already.
    Status st = copyBytes(in->get(), out->get(), src, dst);
    if (st) {
        if (auto synced = platform::syncFd(out->get()); !synced) st = sysFail("sync", dst, synced.error().sysErrno);
    }
    if (!st) (void)platform::removeFile(dst);
    return st;
}

Status MakeDirs(const std::string& path, unsigned perm) {
    const std::string clean = cleanPath(path);
    if (auto st = platform::statPathFollow(clean); st) {
        if (!st->isDir()) return sysFail("mkdir", clean, ENOTDIR);
        return {};
    }
    if (const std::string parent = dirName(clean); parent != clean) {
        if (auto made = MakeDirs(parent, perm); !made) return made;
    }
    if (auto made = platform::makeDirectory(clean, perm); !made && made.error().sysErrno != EEXIST) return made;
    auto st = platform::statPathFollow(clean);
    if (!st) return sysFail("mkdir", clean, st.error().sysErrno);
    if (!st->isDir()) return sysFail("mkdir", clean, ENOTDIR);
    return {};
}

Status RemoveDirIfExists(const std::string& path) {
    if (!DirExists(path)) return {};
    if (auto removed = platform::removeTree(path); !removed) return sysFail("unlinkat", path, removed.error().sysErrno);
    return {};
}

Status RemoveFileIfExists(const std::string& path) {
    if (!FileExists(path)) return {};
    return platform::removeFile(path);
}

}  // namespace vantrel::util
