#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "internal/platform/platform.h"

namespace vantrel::platform {

util::Result<std::string> executablePath() {
    std::vector<char> buf(512);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return util::sysFail("readlink", "/proc/self/exe", errno);
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

util::Result<std::string> currentDir() {
    std::vector<char> buf(4096);
    for (;;) {
        if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
        if (errno != ERANGE) return util::fail(std::string("getwd: ") + std::strerror(errno), errno);
        buf.resize(buf.size() * 2);
    }
}

util::Result<std::string> homeDir() {
    if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return std::string(h);
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
        return std::string(pw->pw_dir);
    }
    return util::fail("$HOME is not defined");
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace vantrel::platform
