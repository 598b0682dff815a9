// Pseudo-terminals (openpty), for the prompts of the end-to-end tests.
#include "test_support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "test_support/process.h"

extern char** environ;

namespace test_support {
namespace {

std::vector<std::string> environment(const PtyOptions& o) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        if (const char* eq = std::strchr(*e, '=')) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& k : o.unsetEnv) env.erase(k);
    env["TERM"] = "xterm";
    for (const auto& [k, v] : o.setEnv) env[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

using Clock = std::chrono::steady_clock;

}  // namespace

PtyProcess::PtyProcess(const std::string& program, const std::vector<std::string>& args, const PtyOptions& options) {
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> envStrings = environment(options);
    std::vector<char*> envp = cStringArray(envStrings);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = cStringArray(argStrings);

    winsize ws{};
    ws.ws_col = options.cols;
    ws.ws_row = options.rows;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        if (!options.stderrToTerminal) ::dup2(errPipe[1], 2);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(errPipe[1]);
    errFd_ = errPipe[0];
    if (options.stderrToTerminal) {
        ::close(errFd_);
        errFd_ = -1;
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyProcess::~PtyProcess() {
    if (status_ < 0 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (errFd_ >= 0) ::close(errFd_);
}

void PtyProcess::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("write to terminal failed");
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

bool PtyProcess::pump(int ms) {
    pollfd fds[2] = {{closed_ ? -1 : master_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (::poll(fds, 2, ms) < 0) return !closed_;
    char buf[4096];
    if (fds[1].revents & (POLLIN | POLLHUP)) {
        ssize_t n = ::read(errFd_, buf, sizeof buf);
        if (n > 0) err_.append(buf, static_cast<size_t>(n));
        if (n == 0) {
            ::close(errFd_);
            errFd_ = -1;
        }
    }
    if (!closed_ && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            out_.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            closed_ = true;  // EIO: the child's side is gone
        }
    }
    return !closed_;
}

bool PtyProcess::waitFor(std::string_view text, int limitSeconds) {
    const auto end = Clock::now() + std::chrono::seconds(limitSeconds);
    for (;;) {
        size_t at = out_.find(text, matched_);
        if (at != std::string::npos) {
            matched_ = at + text.size();
            return true;
        }
        if (closed_ || Clock::now() > end) return false;
        pump(100);
    }
}

int PtyProcess::wait(int limitSeconds) {
    if (status_ >= 0) return status_;
    const auto end = Clock::now() + std::chrono::seconds(limitSeconds);
    while ((!closed_ || errFd_ >= 0) && Clock::now() < end) pump(100);
    int st = 0;
    if (!closed_ || errFd_ >= 0) ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &st, 0);
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
}

bool PtyProcess::inLineMode() const {
    termios t{};
    if (::tcgetattr(master_, &t) != 0) return false;
    return (t.c_lflag & ECHO) && (t.c_lflag & ICANON) && (t.c_lflag & ISIG);
}

}  // namespace test_support
