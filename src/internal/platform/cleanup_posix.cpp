// Signal-driven clean-up. Removing a tree is no work for a signal handler, so
// the handler only passes the signal number through a pipe to a thread of its
// own and parks the thread it interrupted (a thread writing to a closed pipe
// must not go on printing, and main must not exit before the removal ends).
// The clean-up thread runs the interrupt hook, removes the registered paths
// with plain system calls (no allocation: a parked thread may hold a lock of
// the allocator) and then ends the process by the same signal with its
// default action.
//
// The raw terminal of the prompts installs handlers of its own while it is
// open and puts these back when it closes; nothing is registered while a
// question is asked. A signal that was ignored at start-up is left ignored
// by both.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "internal/platform/cleanup.h"

namespace vantrel::platform {
namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Upper bound of directory scans for one tree, so entries that can't be
// removed (permissions, a file system that refuses) don't keep the removal
// going for ever.
constexpr long kMaxRemovalSteps = 1L << 20;
// Size of the buffer that directory entries are read into.
constexpr size_t kDirentBufferSize = 8192;

// Shared with the handler: plain data only.
volatile sig_atomic_t g_signal = 0;
int g_pipe[2] = {-1, -1};

std::atomic<InterruptHook> g_interruptHook{nullptr};

// A registered path; a file registered with its identity is removed only
// while the path still names that file.
struct Registered {
    std::string path;
    bool checkIdentity = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// The registered paths by registration number. Every holder of the lock has
// the clean-up signals blocked, so the handler never parks a thread that
// holds it.
std::mutex g_lock;
// Never destroyed, so a signal during the process's exit finds it intact.
std::map<std::uint64_t, Registered>& registry() {
    static auto* paths = new std::map<std::uint64_t, Registered>();
    return *paths;
}
std::uint64_t g_nextId = 1;

sigset_t cleanupSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    return set;
}

// Holds the registry lock with the clean-up signals blocked in this thread.
class RegistryGuard {
public:
    RegistryGuard() {
        const sigset_t set = cleanupSignalSet();
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
        g_lock.lock();
    }
    ~RegistryGuard() {
        g_lock.unlock();
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    RegistryGuard(const RegistryGuard&) = delete;
    RegistryGuard& operator=(const RegistryGuard&) = delete;

private:
    sigset_t saved_{};
};

void onSignal(int sig) {
    const int savedErrno = errno;
    if (g_signal == 0) g_signal = sig;
    const unsigned char byte = static_cast<unsigned char>(sig);
    if (g_pipe[1] >= 0) (void)!::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
    // The clean-up thread ends the process; this thread waits for it.
    for (;;) ::pause();
}

// Directory entry as the getdents64 system call returns it.
struct linuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes a file, or a directory tree without following symbolic links.
// Walks down and back up through ".." instead of recursing, so neither the
// stack nor the open descriptors grow with the depth of the tree.
void removeTree(const char* path) {
    if (::unlink(path) == 0 || errno == ENOENT) return;
    if (::rmdir(path) == 0 || errno == ENOENT) return;
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    int depth = 0;
    alignas(8) char buf[kDirentBufferSize];
    for (long step = 0; step < kMaxRemovalSteps; ++step) {
        bool descended = false;
        ::lseek(fd, 0, SEEK_SET);
        while (!descended) {
            const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
            if (n <= 0) break;
            for (long off = 0; off < n;) {
                const auto* d = reinterpret_cast<const linuxDirent64*>(buf + off);
                off += d->d_reclen;
                if (isDotOrDotDot(d->d_name)) continue;
                if (::unlinkat(fd, d->d_name, 0) == 0 || errno == ENOENT) continue;
                if (::unlinkat(fd, d->d_name, AT_REMOVEDIR) == 0 || errno == ENOENT) continue;
                if (errno != ENOTEMPTY && errno != EEXIST) continue;  // left where it is
                const int child = ::openat(fd, d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) continue;
                ::close(fd);
                fd = child;
                ++depth;
                descended = true;
                break;
            }
        }
        if (descended) continue;
        // This directory is as empty as it gets: back to its parent, which
        // removes it on its next scan.
        if (depth == 0) break;
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (parent < 0) return;
        fd = parent;
        --depth;
    }
    ::close(fd);
    (void)::rmdir(path);
}

[[noreturn]] void dieBy(int sig) {
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void cleanupThread() {
    // Only the handler writes here, after it has set g_signal; any other
    // byte is no signal.
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(g_pipe[0], &byte, 1);
        if (n == 1 && g_signal != 0) break;
        if (n == 1 || (n < 0 && errno == EINTR)) continue;
        return;  // the pipe is gone: nothing to wait for
    }
    const int sig = static_cast<int>(g_signal);
    if (const InterruptHook hook = g_interruptHook.load()) hook();
    {
        // The clean-up signals are blocked in this thread from its start.
        std::lock_guard lock(g_lock);
        for (const auto& [id, entry] : registry()) {
            if (!entry.checkIdentity) {
                removeTree(entry.path.c_str());
                continue;
            }
            struct stat st {};
            if (::lstat(entry.path.c_str(), &st) == 0 && st.st_dev == entry.device && st.st_ino == entry.inode)
                (void)::unlink(entry.path.c_str());
        }
    }
    dieBy(sig);
}

// A normal exit that races with a signal being handled waits for the
// clean-up thread to end the process by that signal.
void waitForPendingCleanup() {
    if (g_signal == 0) return;
    for (;;) ::pause();
}

}  // namespace

void InstallCleanupHandlers() {
    static bool installed = false;
    if (installed) return;
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
    // The handler must never block on a full pipe.
    (void)::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);

    // The clean-up thread starts with the signals blocked, so they are
    // handled on the other threads; this thread's mask is restored after.
    const sigset_t set = cleanupSignalSet();
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &set, &saved);
    try {
        std::thread(cleanupThread).detach();
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        return;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);

    struct sigaction sa {};
    sigfillset(&sa.sa_mask);
    sa.sa_handler = onSignal;
    for (int sig : kCleanupSignals) {
        // A signal ignored when the process started stays ignored: nohup
        // ignores SIGHUP so the run outlives the log-out, and a shell starts
        // background jobs with SIGINT ignored so Ctrl-C spares them. With
        // SIGPIPE ignored, a closed output shows as a failed write instead,
        // which ends the run with status 1 after the normal clean-up.
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &sa, nullptr);
    }
    std::atexit(waitForPendingCleanup);
    installed = true;
}

void setInterruptHook(InterruptHook hook) { g_interruptHook.store(hook); }

CleanupRegistration::CleanupRegistration(std::string path) {
    RegistryGuard guard;
    id_ = g_nextId++;
    registry().emplace(id_, Registered{std::move(path)});
}

// The clean-up thread takes the lock before it removes anything, so a
// signal handled while `create` runs waits for the registration.
CleanupRegistration CleanupRegistration::ofCreated(const std::function<std::string()>& create) {
    CleanupRegistration reg;
    RegistryGuard guard;
    std::string path = create();
    if (path.empty()) return reg;
    reg.id_ = g_nextId++;
    registry().emplace(reg.id_, Registered{std::move(path)});
    return reg;
}

CleanupRegistration::CleanupRegistration(std::string path, const FileStat& identity) {
    Registered entry{std::move(path), true, static_cast<dev_t>(identity.device), static_cast<ino_t>(identity.inode)};
    RegistryGuard guard;
    id_ = g_nextId++;
    registry().emplace(id_, std::move(entry));
}

void CleanupRegistration::release() {
    if (id_ == 0) return;
    RegistryGuard guard;
    registry().erase(id_);
    id_ = 0;
}

}  // namespace vantrel::platform
