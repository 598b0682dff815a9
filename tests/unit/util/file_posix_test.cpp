// The file helpers on what only POSIX systems have: FIFOs, devices under
// /dev, descriptor limits (setrlimit in a forked child) and paths spelt with
// '/'. The rest is in file_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/platform/platform.h"
#include "internal/util/file.h"
#include "internal/util/path.h"
#include "test_support/temp_dir.h"

namespace vantrel::util {
namespace {

namespace fs = std::filesystem;

TEST(FileHelpers, DeviceCountsAsAFile) {
    EXPECT_TRUE(FileExists("/dev/null"));  // anything that is not a directory
}

TEST(FileHelpers, ResolveAbsPath) {
    auto exe = platform::executablePath();
    ASSERT_TRUE(exe);
    const std::string exeDir = fs::path(*exe).parent_path().string();
    EXPECT_EQ(ResolveAbsPath("VantrelSymbol").value(), exeDir + "/VantrelSymbol");
    EXPECT_EQ(ResolveAbsPath("a/../b//c/.").value(), exeDir + "/b/c");
    EXPECT_EQ(ResolveAbsPath("/x//y/../z").value(), "/x//y/../z");  // absolute: unchanged
}

// A copy cut short (here by a file-size limit) leaves no partial file that
// could later be packed as if it were whole.
TEST(FileHelpers, FailedCopyRemovesThePartialDestination) {
    test_support::TempDir dir;
    const std::string src = dir.write("src", std::string(64 * 1024, 's'));
    const std::string dst = dir.at("dst");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        auto st = CopyFile(src, dst);
        ::_exit(!st && st.error().message.starts_with("write " + dst + ": ") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(dst));
}

// Opening something that is no regular file must neither block (a FIFO
// without a writer) nor read without end (a device); the error names it.
TEST(FileHelpers, OnlyRegularFilesAreOpenedAndRead) {
    test_support::TempDir dir;
    const std::string fifo = dir.at("pipe.map");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string file = dir.write("f.txt", "content");
    ::symlink(file.c_str(), dir.at("link").c_str());
    struct Case {
        std::string path;
        std::string error;  // "" when the content is read
    };
    const std::vector<Case> cases = {
        {file, ""},
        {dir.at("link"), ""},
        {fifo, "open " + fifo + ": not a regular file"},
        {"/dev/zero", "open /dev/zero: not a regular file"},
        {dir.path(), "open " + dir.path() + ": Is a directory"},
        {dir.at("missing"), "open " + dir.at("missing") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        auto got = ReadRegularFile(c.path);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << c.path << ": " << got.error().text();
            EXPECT_EQ(*got, "content");
        } else {
            ASSERT_FALSE(got) << c.path;
            EXPECT_EQ(got.error().text(), c.error);
        }
        EXPECT_EQ(static_cast<bool>(OpenRegularFile(c.path)), c.error.empty()) << c.path;
    }
    // The descriptor handed out blocks again, as reads of a file expect.
    auto fd = OpenRegularFile(file);
    ASSERT_TRUE(fd);
    EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);

    // CopyFile refuses such a source as well.
    auto copied = CopyFile(fifo, dir.at("copy"));
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().text(), "open " + fifo + ": not a regular file");
}

#ifdef __linux__
// Files under /proc say they hold 0 bytes and then deliver more (pagemap
// without end): a link to one passes for a regular file, so reads and copies
// stop at the size measured at the open and fail the file, leaving nothing.
// (Tried with small ones: should this break, no disk or memory fills up.)
TEST(FileHelpers, AFileLongerThanItsSizeFailsReadsAndCopies) {
    test_support::TempDir dir;
    for (const std::string target : {"/proc/self/status", "/proc/self/maps"}) {
        SCOPED_TRACE(target);
        const std::string link = dir.at("lying-sourcemap.map");
        fs::remove(link);
        fs::create_symlink(target, link);
        const std::string want = "read " + link + ": longer than the 0 bytes it had when opened";

        const std::string dst = dir.at("copy.map");
        auto copied = CopyFile(link, dst);
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error().text(), want);
        EXPECT_FALSE(fs::exists(dst));

        auto read = ReadRegularFile(link);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().text(), want);
    }
}
#endif

TEST(CleanPath, GoStyleLexicalCleaning) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"", "."},
        {"/", "/"},
        {"//a//b/", "/a/b"},
        {"a/./b", "a/b"},
        {"/..", "/"},
        {"/../a", "/a"},
        {"a/..", "."},
        {"../a", "../a"},
        {"a/../../b", "../b"},
        {"/home/b/proj/../src/a.c", "/home/b/src/a.c"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
    EXPECT_EQ(joinPath("/home/b/proj", "src/a.c"), "/home/b/proj/src/a.c");
    EXPECT_EQ(joinPath("", "a.c"), "a.c");
}

}  // namespace
}  // namespace vantrel::util
