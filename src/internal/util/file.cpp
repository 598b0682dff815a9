#include "internal/util/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/platform/platform.h"
#include "internal/util/path.h"

namespace vantrel::util {
namespace {

// Serialises CopyFile across all workers of the process.
std::mutex g_copyLock;

// Closes a descriptor when the scope ends; close failures are not reported.
struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

Status copyBytes(int in, int out, const std::string& src, const std::string& dst) {
    std::vector<char> buf(1 << 17);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return sysFail("read", src, errno);
        }
        const char* p = buf.data();
        size_t left = static_cast<size_t>(n);
        while (left > 0) {
            ssize_t w = ::write(out, p, left);
            if (w < 0) {
                if (errno == EINTR) continue;
                return sysFail("write", dst, errno);
            }
            p += w;
            left -= static_cast<size_t>(w);
        }
    }
}

}  // namespace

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
    FdCloser in;
    in.fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) return sysFail("open", src, errno);
    if (FileExists(dst)) logger::Debug("file: ", dst, " already exists, old one will be overwritten");
    FdCloser out;
    out.fd = ::open(dst.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out.fd < 0) return sysFail("open", dst, errno);
    if (auto st = copyBytes(in.fd, out.fd, src, dst); !st) return st;
    if (::fsync(out.fd) != 0) return sysFail("sync", dst, errno);
    return {};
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
