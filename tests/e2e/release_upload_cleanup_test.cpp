// `release upload` of mini-program archives: the extraction folder is the
// run's own (a user's folder of the same name is neither uploaded nor
// removed), and a signal or a closed output pipe removes it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/fake_service.h"
#include "test_support/files.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::FakeResponse;
using test_support::FakeService;
using test_support::TempDir;

constexpr const char* kUploadPath = "/source-map-api/release/cli/upload";
constexpr int kWaitLimitSeconds = 30;

// The binary running in the background with standard output on a pipe.
class BackgroundCli {
public:
    BackgroundCli(const std::vector<std::string>& args, const std::string& cwd) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_ = test_support::spawnCli(args, cwd, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        if (pid_ < 0) throw std::runtime_error("spawn");
    }
    ~BackgroundCli() {
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Reads standard output until `text` has appeared.
    bool waitFor(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitLimitSeconds);
        while (seen_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return false;
            seen_.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    void closeOutput() {
        ::close(out_);
        out_ = -1;
    }
    // Exit status, or 128 + signal; -1 when the process did not end in time.
    int wait() {
        for (int i = 0; i < kWaitLimitSeconds * 100; ++i) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st);
                return status_;
            }
            ::usleep(10000);
        }
        return -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string seen_;
};

class ReleaseUploadCleanupE2E : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write(".vantrelclirc.toml",
                   "[auth]\ntoken = 'tok'\n\n[base]\napp_name = 'demo'\napp_token = 'app-1'\n"
                   "beacon = '" +
                       svc_.url() + "'\nproduct_type = 'mp'\n");
        ASSERT_TRUE(test_support::writeZip(
            dir_.at("out/build.zip"),
            {{"pages/index.js", "//# sourceMappingURL=index.js.map\n"}, {"pages/index.js.map", "{}"}}));
    }
    // Names in out/ besides the archive.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_.at("out"))) {
            if (e.path().filename() != "build.zip") names.push_back(e.path().filename().string());
        }
        return names;
    }
    TempDir dir_;
    FakeService svc_;
};

TEST_F(ReleaseUploadCleanupE2E, UsersFolderOfTheSameNameIsNeitherUploadedNorRemoved) {
    svc_.route("POST", kUploadPath, FakeResponse::json(R"({"code":200})"));
    dir_.write("out/build_tmp/notes.txt", "notes");
    dir_.write("out/build_tmp/mine.map", "{\"mine\":1}");
    test_support::RunOptions opt;
    opt.cwd = dir_.path();
    opt.setEnv["HOME"] = dir_.path();
    const auto r = test_support::runCli({"release", "upload", "r1", "out/build.zip", "--sourcemap"}, opt);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    EXPECT_EQ(dir_.read("out/build_tmp/notes.txt"), "notes");
    EXPECT_EQ(dir_.read("out/build_tmp/mine.map"), "{\"mine\":1}");
    // Only the archive's map went out, named relative to the run's folder,
    // and that folder is gone.
    const auto reqs = svc_.requestsTo("POST", kUploadPath);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_NE(reqs[0].body.find("filename=\"index.js.map\""), std::string::npos);
    EXPECT_EQ(reqs[0].body.find("mine"), std::string::npos);
    EXPECT_NE(reqs[0].body.find("\r\n\r\npages/index.js\r\n"), std::string::npos);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"build_tmp"});
}

TEST_F(ReleaseUploadCleanupE2E, SignalsRemoveTheExtractionFolder) {
    svc_.route("POST", kUploadPath, FakeResponse::hang());
    // Windows knows Ctrl-C only (the console event Wine makes of SIGINT).
    const std::vector<int> signals =
        test_support::cliOnWindows() ? std::vector<int>{SIGINT} : std::vector<int>{SIGINT, SIGTERM, SIGHUP};
    for (int sig : signals) {
        BackgroundCli cli({"release", "upload", "r1", "out/build.zip", "--sourcemap"}, dir_.path());
        ASSERT_TRUE(cli.waitFor("uploading file: ")) << sig;
        ASSERT_EQ(leftovers().size(), 1u);
        ::kill(cli.pid(), sig);
        EXPECT_EQ(cli.wait(), 128 + sig);
        EXPECT_THAT(leftovers(), ::testing::IsEmpty()) << sig;
    }
}

TEST_F(ReleaseUploadCleanupE2E, ClosedOutputPipeRemovesTheExtractionFolder) {
    svc_.route("POST", kUploadPath, FakeResponse::json(R"({"code":200})").after(std::chrono::milliseconds(300)));
    BackgroundCli cli({"release", "upload", "r1", "out/build.zip", "--sourcemap"}, dir_.path());
    ASSERT_TRUE(cli.waitFor("uploading file: "));
    cli.closeOutput();
    EXPECT_EQ(cli.wait(), 128 + SIGPIPE);
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
