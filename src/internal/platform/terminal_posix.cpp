#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "internal/platform/fd.h"
#include "internal/platform/terminal.h"

namespace vantrel::platform {
namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;
constexpr char kShowCursor[] = "\x1b[?25h";

// Shared with the signal handlers, so only plain data here.
volatile sig_atomic_t g_active = 0;
termios g_saved{};
int g_interruptPipe[2] = {-1, -1};

// Signals that would otherwise end the process with the terminal left raw.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_oldInt {};
struct sigaction g_oldFatal[std::size(kFatalSignals)]{};

void restoreTerminal() {
    ::tcsetattr(kIn, TCSANOW, &g_saved);
    (void)!::write(kOut, kShowCursor, sizeof kShowCursor - 1);
}

// SIGINT ends the current question: the reader learns of it through a pipe,
// so a signal arriving just before a blocking read is not lost.
void onInterrupt(int) {
    const int saved = errno;
    if (g_interruptPipe[1] >= 0) (void)!::write(g_interruptPipe[1], "i", 1);
    errno = saved;
}

// Termination signals: give the terminal back, then die by the signal as if
// no handler had been installed.
void onFatal(int sig) {
    if (g_active) restoreTerminal();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Installs `sa` for `sig` and keeps the action it replaces in `old`; a
// signal that is ignored (since start-up: nothing else here ignores one)
// stays ignored, and `old` then puts the same back.
void installUnlessIgnored(int sig, const struct sigaction& sa, struct sigaction& old) {
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    ::sigaction(sig, &sa, &old);
}

}  // namespace

Result<std::unique_ptr<RawTerminal>> RawTerminal::open() {
    if (g_active) return fail("terminal is already in use");
    termios saved{};
    if (::isatty(kOut) != 1 || ::tcgetattr(kIn, &saved) != 0) return fail(std::string(kNotATerminal), ENOTTY);
    if (::pipe2(g_interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe: interrupt channel", errno);
    g_saved = saved;

    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onInterrupt;
    installUnlessIgnored(SIGINT, sa, g_oldInt);
    sa.sa_handler = onFatal;
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) installUnlessIgnored(kFatalSignals[i], sa, g_oldFatal[i]);
    g_active = 1;

    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    std::unique_ptr<RawTerminal> term(new RawTerminal());
    if (::tcsetattr(kIn, TCSANOW, &raw) != 0) return fail(std::string(kNotATerminal), errno);
    return term;
}

RawTerminal::~RawTerminal() {
    restoreTerminal();
    g_active = 0;
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) ::sigaction(kFatalSignals[i], &g_oldFatal[i], nullptr);
    for (int& fd : g_interruptPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

Result<std::optional<unsigned char>> RawTerminal::readByte(int timeoutMs) {
    for (;;) {
        pollfd fds[2] = {{kIn, POLLIN, 0}, {g_interruptPipe[0], POLLIN, 0}};
        int n = ::poll(fds, 2, timeoutMs);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("poll: input", errno);
        }
        if (fds[1].revents & POLLIN) {
            char drain[16];
            while (::read(g_interruptPipe[0], drain, sizeof drain) > 0) {
            }
            return fail("interrupt");
        }
        if (n == 0) return std::optional<unsigned char>{};
        unsigned char c = 0;
        ssize_t r = ::read(kIn, &c, 1);
        if (r == 1) return std::optional<unsigned char>{c};
        if (r == 0) return fail("EOF");
        if (errno == EINTR || errno == EAGAIN) continue;
        if (errno == EIO) return fail("EOF");  // the terminal went away
        return fail("read: input", errno);
    }
}

Status RawTerminal::write(std::string_view text) {
    if (const int err = writeAll(kOut, text); err != 0) return fail("write: output", err);
    return {};
}

int RawTerminal::width() const {
    winsize ws{};
    if (::ioctl(kOut, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

}  // namespace vantrel::platform
