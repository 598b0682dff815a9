// Signals delivered to a forked child, with a descriptor limit (setrlimit).
#include "internal/platform/cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

// Depth of the nested tree, and the descriptor limit of the child: a removal
// that kept one directory open per level would run out of descriptors.
constexpr int kDeepTreeLevels = 80;
constexpr rlim_t kChildDescriptorLimit = 24;
// How long a child may take to end by its signal.
constexpr int kChildTimeoutSeconds = 20;

// Builds a tree with files, an empty folder, a symbolic link to something
// outside it and a deep chain of folders.
void makeTree(const std::string& root, const std::string& outside) {
    fs::create_directories(root + "/a/b");
    fs::create_directories(root + "/empty");
    for (const char* f : {"/top.txt", "/a/one.map", "/a/b/two.js"}) {
        FILE* fp = std::fopen((root + f).c_str(), "w");
        std::fputs("x", fp);
        std::fclose(fp);
    }
    fs::create_directory_symlink(outside, root + "/link");
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < kDeepTreeLevels; ++i) {
        ::mkdirat(fd, "d", 0755);
        int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ::close(fd);
}

// Runs body in a child process with the handlers installed and returns the
// child's wait status.
int runInChild(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        InstallCleanupHandlers();
        const rlimit limit{kChildDescriptorLimit, kChildDescriptorLimit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        body();
        // Give the clean-up thread time to end the process.
        for (int i = 0; i < kChildTimeoutSeconds * 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::_exit(99);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

struct SignalCase {
    const char* name;
    int sig;
    // Brings the signal about in the child.
    std::function<void()> trigger;
};

class CleanupSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(CleanupSignal, RemovesRegisteredPathsAndEndsBySignal) {
    test_support::TempDir dir;
    const std::string tree = dir.at("tree");
    const std::string file = dir.at("single.txt");
    const std::string kept = dir.at("kept");
    const std::string released = dir.at("released");
    const std::string outside = dir.at("outside");
    fs::create_directories(outside);
    dir.write("outside/keep.txt", "k");
    makeTree(tree, outside);
    dir.write("single.txt", "s");
    fs::create_directories(kept);
    fs::create_directories(released);

    const SignalCase& c = GetParam();
    const int status = runInChild([&] {
        static CleanupRegistration treeReg(tree);
        static CleanupRegistration fileReg(file);
        static CleanupRegistration releasedReg(released);
        releasedReg.release();
        { CleanupRegistration gone(kept); }
        c.trigger();
    });

    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(released));
    EXPECT_EQ(dir.read("outside/keep.txt"), "k");
}

void writeToClosedPipe() {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    (void)!::write(fds[1], "x", 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, CleanupSignal,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, [] { ::kill(::getpid(), SIGINT); }},
                                           SignalCase{"SIGTERM", SIGTERM, [] { ::kill(::getpid(), SIGTERM); }},
                                           SignalCase{"SIGHUP", SIGHUP, [] { ::kill(::getpid(), SIGHUP); }},
                                           SignalCase{"SIGPIPE", SIGPIPE, writeToClosedPipe},
                                           // A signal that a worker thread takes works the same way.
                                           SignalCase{"SIGTERM_on_worker", SIGTERM,
                                                      [] {
                                                          sigset_t set;
                                                          sigemptyset(&set);
                                                          sigaddset(&set, SIGTERM);
                                                          std::thread([] { ::pause(); }).detach();
                                                          pthread_sigmask(SIG_BLOCK, &set, nullptr);
                                                          ::kill(::getpid(), SIGTERM);
                                                      }}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CleanupSignal, ExitWhileASignalIsHandledEndsBySignal) {
    test_support::TempDir dir;
    const std::string tree = dir.at("tree");
    fs::create_directories(tree + "/x");
    const int status = runInChild([&] {
        static CleanupRegistration reg(tree);
        // The signal goes to a worker; main carries on to exit and must not
        // end the process with a normal status before the removal is done.
        std::thread([] { ::pause(); }).detach();
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        ::kill(::getpid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::exit(0);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_FALSE(fs::exists(tree));
}

TEST(CleanupRegistration, MovedRegistrationKeepsThePath) {
    test_support::TempDir dir;
    const std::string tree = dir.at("tree");
    fs::create_directories(tree);
    const int status = runInChild([&] {
        CleanupRegistration first(tree);
        static CleanupRegistration moved;
        moved = std::move(first);
        first.release();  // the moved-from object owns nothing
        ::kill(::getpid(), SIGTERM);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_FALSE(fs::exists(tree));
}

// A signal that comes while the file is being made waits for its
// registration, so the file is removed all the same.
TEST(CleanupRegistration, ASignalWhileTheFileIsMadeFindsItRegistered) {
    test_support::TempDir dir;
    const std::string made = dir.at("made.tmp");
    const int status = runInChild([&] {
        static CleanupRegistration reg = CleanupRegistration::ofCreated([&] {
            dir.write("made.tmp", "x");
            ::kill(::getpid(), SIGTERM);
            // Time for a clean-up that did not wait to run.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return made;
        });
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_FALSE(fs::exists(made));
}

TEST(CleanupRegistration, AFileRegisteredWithItsIdentityGoesOnlyWhileItIsThatFile) {
    test_support::TempDir dir;
    const std::string mine = dir.write("mine.zip", "mine");
    const std::string replaced = dir.write("replaced.zip", "mine too");
    const auto identityOf = [](const std::string& path) {
        auto st = statPathNoFollow(path);
        EXPECT_TRUE(st);
        return st.value_or(FileStat{});
    };
    const FileStat mineId = identityOf(mine);
    const FileStat replacedId = identityOf(replaced);
    // Another process's file has since taken the second name.
    dir.write(".theirs.tmp", "theirs");
    fs::rename(dir.at(".theirs.tmp"), replaced);

    const int status = runInChild([&] {
        static CleanupRegistration a(mine, mineId);
        static CleanupRegistration b(replaced, replacedId);
        ::kill(::getpid(), SIGTERM);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_EQ(dir.read("replaced.zip"), "theirs");
}

}  // namespace
}  // namespace vantrel::platform
