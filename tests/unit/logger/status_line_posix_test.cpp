// A signal that ends a run while its status line is up, in a forked child
// whose standard error is a pipe (signals, fork).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "internal/logger/status_line.h"
#include "internal/platform/cleanup.h"
#include "test_support/screen.h"

namespace vantrel::logger {
namespace {

// How long a child may take to end by its signal.
constexpr int kChildTimeoutSeconds = 20;

struct ChildRun {
    int status = 0;
    std::string err;  // what the child wrote to standard error
};

// Runs `body` in a child with the clean-up handlers installed, a status line
// up on standard error and standard error going into a pipe.
ChildRun runWithStatusLine(const std::function<void()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        testing::setStatusOutput(nullptr, 0);
        platform::InstallCleanupHandlers();
        StatusLine line(true);
        line.set("uploading: 4.25 MiB / 9.37 MiB");
        body();
        for (int i = 0; i < kChildTimeoutSeconds * 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::_exit(99);
    }
    ::close(fds[1]);
    ChildRun run;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        run.err.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    ::waitpid(pid, &run.status, 0);
    return run;
}

struct SignalCase {
    const char* name;
    std::function<void()> body;
};

class StatusLineSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StatusLineSignal, TheLineIsTakenDownAndTheRunEndsBySignal) {
    const ChildRun run = runWithStatusLine(GetParam().body);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
    EXPECT_EQ(WTERMSIG(run.status), SIGINT);
    EXPECT_NE(run.err.find("uploading: "), std::string::npos) << "never drawn";
    test_support::Screen screen(80);
    screen.write(run.err);
    EXPECT_EQ(screen.rows(), std::vector<std::string>{}) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, StatusLineSignal,
                         ::testing::Values(SignalCase{"WhileTheLineIsUp", [] { ::kill(::getpid(), SIGINT); }},
                                           // A thread holds the console and never lets go (as one
                                           // the signal parks might): the clean-up goes on without it.
                                           SignalCase{"WhileTheConsoleIsHeldForEver",
                                                      [] {
                                                          std::thread([] {
                                                              const ConsoleWrite hold;
                                                              for (;;) ::pause();
                                                          }).detach();
                                                          std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                                          ::kill(::getpid(), SIGINT);
                                                      }}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vantrel::logger
