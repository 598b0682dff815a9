/*
 * Starts a program with posix_spawn and captures what it prints through a pipe, and makes
 * temporary files with mkostemps and mkostemp. runCapture depends on its order: spawn, drop the
 * parent's write end, read to the end, drop the read end, then wait. UniqueFd holds the parent's
 * descriptors, so early returns close them too. TempFile::create keeps the generated name for its
 * caller, while openScratchFile unlinks it and hands back only the descriptor.
 */
#include "internal/platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "internal/platform/fd.h"
#include "internal/platform/platform.h"

extern char** environ;

namespace vantrel::platform {
namespace {

// Ties both spawn objects to a scope, so each return from runCapture after this point destroys
// them.
struct spawnAttrs {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    spawnAttrs() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~spawnAttrs() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

}  // namespace

Result<ProcessOutput> runCapture(const std::string& path, const std::vector<std::string>& args) {
    int fds[2];
    // Both ends close on exec. The child keeps only the copy that dup2 puts on descriptor 1, which
    // does not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return sysFail("pipe", path, errno);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);

    spawnAttrs sa;
    posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&sa.actions, writeEnd.get(), 1);
    posix_spawn_file_actions_addopen(&sa.actions, 2, "/dev/null", O_WRONLY, 0);
    // The child starts with default signal handling and nothing blocked,
    // whatever this process set up for itself.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so a parent that ignores SIGPIPE would
    // otherwise pass that on to the child.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&sa.attr, &none);
    posix_spawnattr_setsigdefault(&sa.attr, &defaults);
    posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argStrings;
    // argv points into these strings, so argStrings must stay unchanged until the spawn is done.
    // The path itself becomes argv[0].
    argStrings.reserve(args.size() + 1);
    argStrings.push_back(path);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argStrings.size() + 1);
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = 0;
    // A file just written may still be open for writing in a child that
    // another thread is starting at this moment (until that child's exec
    // closes it); the kernel then refuses to run it for a short while.
    for (int attempt = 0;; ++attempt) {
        rc = ::posix_spawn(&pid, path.c_str(), &sa.actions, &sa.attr, argv.data(), environ);
        // posix_spawn returns its error instead of setting errno. The waits double from 1 ms to
        // 128 ms, 255 ms in all, before the ninth and last try.
        if (rc != ETXTBSY || attempt == 8) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1 << attempt));
    }
    if (rc != 0) return sysFail("fork/exec", path, rc);
    // While the parent still held a write end, the read loop would never see the end of the pipe.
    writeEnd.reset();

    ProcessOutput out;
    char buf[65536];
    // A read error is kept for later, so that the child is still waited for and leaves no zombie.
    int readErr = 0;
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
        if (n > 0) {
            out.stdoutData.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readErr = errno;
        break;
    }
    // Closing the pipe first lets a child that still writes see it end.
    readEnd.reset();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return sysFail("wait", path, errno);
    }
    if (readErr != 0) return sysFail("read output of", path, readErr);
    // Exit status 3 gives exitCode 3 and termSignal 0; death by signal 9 gives -1 and 9.
    if (WIFEXITED(status)) {
        out.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        out.exitCode = -1;
        out.termSignal = WTERMSIG(status);
    }
    return out;
}

std::string tempDir() {
    const char* env = std::getenv("TMPDIR");
    std::string dir = (env && *env) ? env : "/tmp";
    // With TMPDIR=scratch and working directory /work this gives /work/scratch. If the working
    // directory can't be read, the path stays relative.
    if (dir.front() != '/') {
        if (auto cwd = currentDir()) dir = *cwd + "/" + dir;
    }
    return dir;
}

Result<TempFile> TempFile::create(const std::string& dir, std::string_view prefix, std::string_view suffix) {
    std::string pattern = dir;
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    pattern.append(prefix).append("XXXXXX").append(suffix);
    // mkostemps opens with O_CREAT | O_EXCL and mode 0600.
    const int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        // Saved first, as building the message may change errno.
        const int err = errno;
        std::string shown = dir;
        if (!shown.empty() && shown.back() != '/') shown += '/';
        shown.append(prefix).append("*").append(suffix);
        return sysFail("open", shown, err);
    }
    return TempFile(UniqueFd(fd), std::move(pattern));
}

Result<UniqueFd> openScratchFile(const std::string& dir) {
    std::string pattern = dir;
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    pattern.append("vantrel-scratch-XXXXXX");
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid()) return sysFail("open", dir + "/vantrel-scratch-*", errno);
    // The open descriptor keeps the nameless file alive until it is closed.
    if (::unlink(pattern.c_str()) != 0) return sysFail("unlink", pattern, errno);
    return fd;
}

}  // namespace vantrel::platform
