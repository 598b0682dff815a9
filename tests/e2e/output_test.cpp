// What happens to the results when standard output can't take them, and to
// the program's own files when it starts with standard descriptors closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "test_support/fake_service.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace {

using test_support::FakeResponse;
using test_support::FakeService;
using test_support::TempDir;

constexpr const char* kListPath = "/source-map-api/release/cli/list";
constexpr int kWaitLimitSeconds = 30;

// Where the child's standard output goes.
enum class Out { DevFull, Closed, ClosedWithStdin, ClosedWithStdinAndStderr };

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string err;
};

// Runs the binary with the given standard output; standard error is read.
Outcome runWith(const std::vector<std::string>& args, Out out, const std::string& cwd) {
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (out) {
        case Out::DevFull: posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0); break;
        case Out::ClosedWithStdinAndStderr:
        case Out::ClosedWithStdin: posix_spawn_file_actions_addclose(&actions, STDIN_FILENO); [[fallthrough]];
        case Out::Closed: posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO); break;
    }
    if (out == Out::ClosedWithStdinAndStderr) {
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    }
    const pid_t pid = test_support::spawnCli(args, cwd, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errPipe[1]);
    Outcome o;
    if (pid < 0) {
        ::close(errPipe[0]);
        return o;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitLimitSeconds);
    for (;;) {
        pollfd p{errPipe[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[4096];
            const ssize_t n = ::read(errPipe[0], buf, sizeof buf);
            if (n <= 0) break;
            o.err.append(buf, static_cast<size_t>(n));
        }
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(errPipe[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    o.status = WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st);
    return o;
}

class OutputE2E : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write(".vantrelclirc.toml",
                   "[auth]\ntoken = 'tok'\n\n[base]\napp_name = 'demo'\napp_token = 'app-1'\n"
                   "beacon = '" +
                       svc_.url() + "'\nproduct_type = 'web'\n");
        svc_.route("GET", kListPath,
                   FakeResponse::json(R"({"code":200,"data":[{"name":"2.0","ctime":"2024-01-02 10:00:00"}]})"));
    }
    TempDir dir_;
    FakeService svc_;
};

// Results that never reached the user make the run fail, with one line
// saying so, instead of ending with status 0.
TEST_F(OutputE2E, LostOutputFailsTheRun) {
    struct Case {
        std::vector<std::string> args;
        Out out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--version"}, Out::DevFull, "Error: write /dev/stdout: not all output could be written\n"},
        {{"release", "list"}, Out::DevFull, "Error: write /dev/stdout: not all output could be written\n"},
        {{"--version"}, Out::Closed, "Error: write /dev/stdout: Bad file descriptor\n"},
        {{"release", "list"}, Out::Closed, "Error: write /dev/stdout: Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back() + " " + std::to_string(static_cast<int>(c.out)));
        const Outcome o = runWith(c.args, c.out, dir_.path());
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, c.err);
    }
}

// With standard input and output closed at start, the program's own
// descriptors (its signal pipe, the configuration file, the connection to
// the service) must not take their numbers: the table would go into them.
TEST_F(OutputE2E, ClosedStandardDescriptorsAreNotReused) {
    const Outcome o = runWith({"release", "list"}, Out::ClosedWithStdin, dir_.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error: write /dev/stdout: Bad file descriptor\n");
    const auto reqs = svc_.requestsTo("GET", kListPath);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, "");
    EXPECT_EQ(svc_.requestCount(), 1u);

    // Nothing can be reported with standard error closed as well, but the
    // status still tells.
    EXPECT_EQ(runWith({"release", "list"}, Out::ClosedWithStdinAndStderr, dir_.path()).status, 1);
}

}  // namespace
