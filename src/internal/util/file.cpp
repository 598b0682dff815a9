#include "internal/util/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <new>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/platform/fd.h"
#include "internal/platform/platform.h"
#include "internal/util/path.h"

namespace vantrel::util {
namespace {

// Serialises CopyFile across all workers of the process.
std::mutex g_copyLock;

Status copyBytes(int in, int out, const std::string& src, const std::string& dst) {
    std::vector<char> buf(1 << 17);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return sysFail("read", src, errno);
        }
        if (const int err = platform::writeAll(out, {buf.data(), static_cast<size_t>(n)}); err != 0) {
            return sysFail("write", dst, err);
        }
    }
}

}  // namespace

Result<platform::UniqueFd> OpenRegularFile(const std::string& path) {
    // Non-blocking, so opening a FIFO without a writer does not hang; the
    // flag is cleared again for the reads of a regular file.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return sysFail("open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return sysFail("open", path, errno);
    if (S_ISDIR(st.st_mode)) return sysFail("open", path, EISDIR);
    if (!S_ISREG(st.st_mode)) return fail("open " + path + ": not a regular file", EINVAL);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return sysFail("open", path, errno);
    return fd;
}

Result<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes) {
    auto fd = OpenRegularFile(path);
    if (!fd) return std::unexpected(fd.error());
    const auto tooLarge = [&] {
        return fail("read " + path + ": larger than " + std::to_string(maxBytes) + " bytes", EFBIG);
    };
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return sysFail("read", path, errno);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxBytes) return tooLarge();
    std::string content;
    try {
        content.reserve(static_cast<std::size_t>(size));
        char buf[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd->get(), buf, sizeof buf);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                return sysFail("read", path, errno);
            }
            // The file may have grown since it was measured.
            if (static_cast<std::size_t>(n) > maxBytes - content.size()) return tooLarge();
            content.append(buf, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        return sysFail("read", path, ENOMEM);
    }
    return content;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return !S_ISDIR(st.st_mode);
}

bool DirExists(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode);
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
    platform::UniqueFd out(::open(dst.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out.valid()) return sysFail("open", dst, errno);
    // A cut-off copy must not stay behind: the collection directory is packed
    // and uploaded whole, and a truncated map or symbol file would reach the
    // service as if it were good. The old content went with O_TRUNC already.
    Status st = copyBytes(in->get(), out.get(), src, dst);
    if (st && ::fsync(out.get()) != 0) st = sysFail("sync", dst, errno);
    if (!st) ::unlink(dst.c_str());
    return st;
}

Status RemoveDirIfExists(const std::string& path) {
    if (!DirExists(path)) return {};
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return fail("unlinkat " + path + ": " + ec.message(), ec.value());
    return {};
}

Status RemoveFileIfExists(const std::string& path) {
    if (!FileExists(path)) return {};
    if (::unlink(path.c_str()) != 0) return sysFail("remove", path, errno);
    return {};
}

}  // namespace vantrel::util
