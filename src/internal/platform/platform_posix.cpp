/*
 * Answers questions about the running process from the kernel and the environment, asking afresh
 * on each call. Look-ups that can fail return a Result, while the descriptor queries fold failure
 * into false or 0. ReserveStandardDescriptors alone changes process state, and it has to run
 * before other files are opened, since a closed standard descriptor's number goes to the next
 * open.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "internal/platform/ca_certificates.h"
#include "internal/platform/platform.h"

namespace vantrel::platform {

Result<std::string> executablePath() {
    std::vector<char> buf(512);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return sysFail("readlink", "/proc/self/exe", errno);
        // readlink cuts a long path silently and adds no terminating zero. A result that fills the
        // buffer may be cut, so 512 bytes read into 512 means another try with 1024.
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::optional<std::string> getEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

Result<std::string> currentDir() {
    std::vector<char> buf(4096);
    for (;;) {
        if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
        // ERANGE alone means the buffer is too small; other errors, such as a removed working
        // directory, would not go away with a larger one.
        if (errno != ERANGE) return fail(std::string("getwd: ") + std::strerror(errno), errno);
        buf.resize(buf.size() * 2);
    }
}

// From HOME only: the password database would need the C library's name
// services, which a statically linked program cannot load.
Result<std::string> homeDir() {
    if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return std::string(h);
    return fail("$HOME is not defined");
}

namespace {

// Debian, Ubuntu and Alpine; Fedora and RHEL (two); openSUSE; the BSDs and
// others that keep one cert.pem.
constexpr std::array<std::string_view, 5> kCaBundlePlaces = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem",
};

bool isRegularFile(std::string_view path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a bundle counts. The copy supplies the terminating
    // zero that a string_view does not promise.
    return ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// A non-empty variable ends the search at once, and its path is not checked here: a wrong
// SSL_CERT_FILE is returned as it is, with no fallback to the known places. Variables set to
// nothing count as unset. Otherwise the first regular file in list order wins.
Result<CaCertificates> caCertificates() {
    CaCertificates ca;
    if (const char* f = std::getenv("SSL_CERT_FILE"); f != nullptr) ca.file = f;
    if (const char* d = std::getenv("SSL_CERT_DIR"); d != nullptr) ca.dir = d;
    if (!ca.file.empty() || !ca.dir.empty()) return ca;
    for (std::string_view place : kCaBundlePlaces) {
        if (isRegularFile(place)) {
            ca.file = place;
            return ca;
        }
    }
    std::string tried;
    for (std::string_view place : kCaBundlePlaces) {
        tried += tried.empty() ? "" : ", ";
        tried += place;
    }
    return fail("no CA certificates: SSL_CERT_FILE and SSL_CERT_DIR are not set and none of " + tried + " exists");
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

void ReserveStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // F_GETFD fails with EBADF just when the descriptor is closed; open ones are left
        // untouched.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is taken, which is this one: the lower ones
        // are open by now.
        const int got = ::open("/dev/null", O_RDONLY);
        // When got equals fd the descriptor is already in place and must stay open.
        if (got >= 0 && got != fd) {
            ::dup2(got, fd);
            ::close(got);
        }
    }
}

bool isWritableDescriptor(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    // The access mode is a field, not separate bits: O_RDONLY is 0, so it can only be recognised
    // by masking and comparing. A /dev/null placed by ReserveStandardDescriptors therefore gives
    // false.
    return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

int terminalColumns(int fd) {
    winsize ws{};
    // The request fails on anything that is no terminal; a terminal without a set size reports 0
    // columns itself.
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return 0;
    return ws.ws_col;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool startedFromDesktop() { return false; }

}  // namespace vantrel::platform
