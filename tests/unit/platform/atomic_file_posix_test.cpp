// replaceFileContents on what only POSIX systems have: permission bits,
// symbolic links, folders closed with chmod or the immutable flag, and the
// file-size limit in a forked child. What every system has is in
// atomic_file_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "internal/platform/atomic_file.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

using test_support::entryCount;

TEST(ReplaceFileContents, NewFileGetsTheGivenMode) {
    test_support::TempDir dir;
    const std::string p = dir.at("c.toml");
    ASSERT_TRUE(replaceFileContents(p, "abc\n", 0600));
    EXPECT_EQ(dir.read("c.toml"), "abc\n");
    EXPECT_EQ(modeOf(p), 0600u);
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST(ReplaceFileContents, ExistingFileKeepsItsModeAndLosesOldBytes) {
    test_support::TempDir dir;
    const std::string p = dir.write("c.toml", std::string(1000, 'x'));
    ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
    ASSERT_TRUE(replaceFileContents(p, "new", 0600));
    EXPECT_EQ(dir.read("c.toml"), "new");
    EXPECT_EQ(modeOf(p), 0644u);
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST(ReplaceFileContents, SymlinkIsFollowed) {
    test_support::TempDir dir;
    const std::string real = dir.write("real/c.toml", "old");
    const std::string link = dir.at("link.toml");
    fs::create_symlink(real, link);
    ASSERT_TRUE(replaceFileContents(link, "new", 0600));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(dir.read("real/c.toml"), "new");
}

// Makes a folder take no new names for as long as it lives: read-only for
// ordinary users; immutable for root, whom permission bits don't stop.
class ClosedFolder {
public:
    explicit ClosedFolder(std::string path) : path_(std::move(path)) {
        if (::geteuid() != 0) {
            ok_ = ::chmod(path_.c_str(), 0500) == 0;
            return;
        }
        ok_ = setImmutable(path_, true);
    }
    ~ClosedFolder() {
        if (::geteuid() != 0) {
            ::chmod(path_.c_str(), 0700);
        } else if (ok_) {
            setImmutable(path_, false);
        }
    }
    bool ok() const { return ok_; }
    static bool setImmutable(const std::string& p, bool on) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

private:
    std::string path_;
    bool ok_ = false;
};

// No temporary file can be made: the writable file is rewritten where it is,
// keeping its permissions and its inode.
TEST(ReplaceFileContents, ClosedFolderRewritesTheFileInPlace) {
    test_support::TempDir dir;
    const std::string p = dir.write("c.toml", "much longer old content");
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    {
        ClosedFolder closed(dir.path());
        if (!closed.ok()) GTEST_SKIP() << "cannot close the folder here";
        auto st = replaceFileContents(p, "new", 0600);
        ASSERT_TRUE(st) << st.error().message;
    }
    EXPECT_EQ(dir.read("c.toml"), "new");
    EXPECT_EQ(modeOf(p), 0640u);
    struct stat after {};
    ASSERT_EQ(::stat(p.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

// Without an existing file there is nothing to rewrite: the folder's refusal
// is the error.
TEST(ReplaceFileContents, ClosedFolderWithoutTheFileFails) {
    test_support::TempDir dir;
    const std::string p = dir.at("c.toml");
    ClosedFolder closed(dir.path());
    if (!closed.ok()) GTEST_SKIP() << "cannot close the folder here";
    auto st = replaceFileContents(p, "new", 0600);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().message.starts_with("open " + p + ": ")) << st.error().message;
    EXPECT_EQ(entryCount(dir.path()), 0u);
}

// A write that fails half-way (here: over the file-size limit, which fails
// like a full disk does) leaves the old bytes and no temporary file: written
// to a temporary file, or (in a closed folder) over the file itself, which
// then gets its old bytes back.
TEST(ReplaceFileContents, FailedWriteLeavesTheOldBytes) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "through a temporary file");
        test_support::TempDir dir;
        const std::string p = dir.write("c.toml", "old");
        std::optional<ClosedFolder> closed;
        if (inPlace) {
            closed.emplace(dir.path());
            // The last case: skipping it skips nothing else.
            if (!closed->ok()) GTEST_SKIP() << "cannot close the folder here";
        }
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit lim{16, 16};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            auto st = replaceFileContents(p, std::string(4096, 'n'), 0600);
            const bool ok = !st && st.error().message == "write " + p + ": File too large";
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        closed.reset();
        EXPECT_EQ(dir.read("c.toml"), "old");
        EXPECT_EQ(entryCount(dir.path()), 1u);
    }
}

}  // namespace
}  // namespace vantrel::platform
