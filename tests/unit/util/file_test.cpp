#include "internal/util/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/platform/platform.h"
#include "internal/util/path.h"
#include "internal/util/str.h"
#include "test_support/temp_dir.h"

namespace vantrel::util {
namespace {

namespace fs = std::filesystem;

TEST(FileHelpers, ExistenceTests) {
    test_support::TempDir dir;
    const std::string file = dir.write("f.txt", "x");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(DirExists(file));
    EXPECT_TRUE(DirExists(dir.path()));
    EXPECT_FALSE(FileExists(dir.path()));
    EXPECT_FALSE(FileExists(dir.path() + "/missing"));
    EXPECT_FALSE(DirExists(dir.path() + "/missing"));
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

TEST(FileHelpers, CopyFileTruncatesAndLogsOverwrite) {
    test_support::TempDir dir;
    const std::string src = dir.write("src", "new");
    const std::string dst = dir.write("dst", "much longer old content");
    std::vector<std::string> lines;
    logger::testing::capture(logger::Level::Debug, false, [&](std::string_view l) { lines.emplace_back(l); });
    ASSERT_TRUE(CopyFile(src, dst));
    EXPECT_EQ(dir.read("dst"), "new");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[vantrel-cli] file: " + dst + " already exists, old one will be overwritten\n"),
              std::string::npos);

    lines.clear();
    auto st = CopyFile(src, dir.path() + "/nodir/dst");
    EXPECT_FALSE(st);
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(fs::exists(dir.path() + "/nodir"));

    auto missing = CopyFile(dir.path() + "/nosrc", dir.path() + "/dst2");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isNotExist());
    EXPECT_FALSE(fs::exists(dir.path() + "/dst2"));
    logger::testing::reset();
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

TEST(FileHelpers, ReadRegularFileSizeCap) {
    test_support::TempDir dir;
    constexpr std::size_t kCap = 100;
    const std::string exact = dir.write("exact", std::string(kCap, 'x'));
    const std::string over = dir.write("over", std::string(kCap + 1, 'x'));
    EXPECT_EQ(ReadRegularFile(exact, kCap).value(), std::string(kCap, 'x'));
    auto big = ReadRegularFile(over, kCap);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().text(), "read " + over + ": larger than 100 bytes");
    EXPECT_EQ(ReadRegularFile(dir.write("empty", ""), 0).value(), "");
}

TEST(FileHelpers, ConcurrentCopiesNeverInterleave) {
    test_support::TempDir dir;
    const std::string a = dir.write("a", std::string(4 << 20, 'a'));
    const std::string b = dir.write("b", std::string(4 << 20, 'b'));
    const std::string dst = dir.path() + "/dst";
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) workers.emplace_back([&, i] { ASSERT_TRUE(CopyFile(i % 2 ? a : b, dst)); });
    for (auto& w : workers) w.join();
    const std::string got = dir.read("dst");
    ASSERT_EQ(got.size(), 4u << 20);
    EXPECT_TRUE(got == std::string(4 << 20, 'a') || got == std::string(4 << 20, 'b'));
}

TEST(FileHelpers, RemoveIfExistsLeavesOtherKindAlone) {
    test_support::TempDir dir;
    const std::string file = dir.write("f", "x");
    fs::create_directories(dir.path() + "/d/e");
    dir.write("d/e/g", "y");
    EXPECT_TRUE(RemoveDirIfExists(file));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(RemoveFileIfExists(dir.path() + "/d"));
    EXPECT_TRUE(fs::exists(dir.path() + "/d"));
    EXPECT_TRUE(RemoveDirIfExists(dir.path() + "/d"));
    EXPECT_FALSE(fs::exists(dir.path() + "/d"));
    EXPECT_TRUE(RemoveFileIfExists(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(RemoveFileIfExists(file));
    EXPECT_TRUE(RemoveDirIfExists(dir.path() + "/d"));
}

TEST(StringIndexTest, Cases) {
    EXPECT_EQ(StringIndex("a=b=c", "=", 2), 3);
    EXPECT_EQ(StringIndex("abc", "=", 0), -1);
    EXPECT_EQ(StringIndex("abc", "", 3), 3);
    EXPECT_EQ(StringIndex("abc", "a", 0), 0);
}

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
