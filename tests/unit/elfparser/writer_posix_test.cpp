// The symbol writer on what only POSIX systems have: links, FIFOs, sockets
// and devices at the output path, permission bits, /dev/full, a small tmpfs
// and the file-size limit. The rest is in writer_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/elfparser/writer.h"
#include "test_support/temp_dir.h"
#include "unit/elfparser/writer_support.h"

namespace vantrel::elfparser {
namespace {

namespace fs = std::filesystem;
using namespace writer_test;

TEST(SymbolWriter, SymbolFileIsNotWritableByOthers) {
    test_support::TempDir dir;
    writeFile(workedExample(), dir);
    EXPECT_EQ(fs::status(dir.at("out.sym")).permissions() & fs::perms::others_write, fs::perms::none);
}

TEST(SymbolWriter, LeavesEverythingButRegularFilesAlone) {
    test_support::TempDir dir;
    const std::string target = dir.write("target", "keep me");
    std::vector<std::string> paths;

    const std::string link = dir.at("link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    paths.push_back(link);
    const std::string dangling = dir.at("dangling");
    ASSERT_EQ(::symlink(dir.at("created-through-link").c_str(), dangling.c_str()), 0);
    paths.push_back(dangling);
    const std::string fifo = dir.at("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    paths.push_back(fifo);

    const std::string sock = dir.at("sock");
    const int sfd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sfd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof(addr.sun_path));
    std::strcpy(addr.sun_path, sock.c_str());
    ASSERT_EQ(::bind(sfd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    paths.push_back(sock);

    // A character device like /dev/null (as root only; /dev/null itself is
    // never used here so a fault cannot take the machine's away).
    const std::string dev = dir.at("null");
    if (::mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) paths.push_back(dev);

    for (const auto& path : paths) {
        LogCapture logs;
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        ElfParseOption option = kOption;
        option.OutPath = path;
        EXPECT_FALSE(writeSymbolFile(option, workedExample().elf).has_value()) << path;
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0) << path << " was removed";
        EXPECT_EQ(before.st_ino, after.st_ino) << path;
        EXPECT_EQ(before.st_mode, after.st_mode) << path;
        EXPECT_EQ(logs.all(),
                  std::vector<std::string>{"ERR remove symbol output file error:" + path + ": not a regular file"});
    }
    ::close(sfd);
    EXPECT_EQ(dir.read("target"), "keep me");
    EXPECT_FALSE(fs::exists(dir.at("created-through-link")));
}

TEST(SymbolWriter, FileThatCannotBeRemovedStays) {
    if (::geteuid() == 0) GTEST_SKIP() << "root removes files from read-only directories";
    test_support::TempDir dir;
    dir.write("ro/out.sym", "old");
    fs::permissions(dir.at("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    LogCapture logs;
    ElfParseOption option = kOption;
    option.OutPath = dir.at("ro/out.sym");
    EXPECT_FALSE(writeSymbolFile(option, workedExample().elf).has_value());
    EXPECT_EQ(dir.read("ro/out.sym"), "old");
    EXPECT_EQ(logs.all(), std::vector<std::string>{"ERR remove symbol output file error:remove " + option.OutPath +
                                                   ": Permission denied"});
}

TEST(SymbolWriter, WriteErrorSticks) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    LogCapture logs;
    symbolWriter w = newSymbolWriter(fd, "/dev/full", 16);
    writeLine(w, "0123456789");  // fits in the buffer
    writeLine(w, "0123456789");  // fills it: the flush fails
    writeLine(w, "x");           // takes nothing more and logs nothing more
    auto flushed = w.flush();
    ::close(fd);
    const std::string err = "write /dev/full: No space left on device";
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error().message, err);
    EXPECT_EQ(logs.all(), (std::vector<std::string>{"ERR writeLine error:" + err}));
}

// A body far larger than the room left and than the writer's buffer: some
// 2 MB of lines, so the failure shows while lines are still being written.
Job largeJob() {
    Job j;
    for (uint64_t i = 0; i < 20000; ++i) {
        const uint64_t start = 0x10000 + i * 0x40;
        j.func(start, 0x40, "_ZN4long" + std::to_string(i) + std::string(i % 100, 'n') + "Ev");
        j.line(start, "/src/file" + std::to_string(i % 7) + ".cpp", static_cast<int32_t>(i));
    }
    return j;
}

// Ways to run out of room: a 64 KB file system (root only) and a file-size
// limit in a child process.
struct SmallTmpfs {
    std::string dir;
    bool mounted = false;
    explicit SmallTmpfs(const std::string& at) : dir(at) {
        fs::create_directories(dir);
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallTmpfs() {
        if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
    }
};

TEST(SymbolWriter, FullDiskFailsTheFileAndRemovesIt) {
    test_support::TempDir dir;
    SmallTmpfs small(dir.at("small"));
    if (!small.mounted) GTEST_SKIP() << "mounting a tmpfs was refused: " << std::strerror(errno);
    LogCapture logs;
    ElfParseOption option = kOption;
    option.OutPath = dir.at("small/out.sym");
    auto st = writeSymbolFile(option, largeJob().elf);
    ASSERT_FALSE(st.has_value());
    const std::string err = "write " + option.OutPath + ": No space left on device";
    EXPECT_EQ(st.error().message, err);
    EXPECT_EQ(logs.all(), std::vector<std::string>{"ERR writeLine error:" + err});
    EXPECT_FALSE(fs::exists(option.OutPath));

    // A job that fits still succeeds there.
    logs.clear();
    EXPECT_TRUE(writeSymbolFile(option, workedExample().elf).has_value());
    EXPECT_TRUE(logs.all().empty());
    EXPECT_TRUE(fs::exists(option.OutPath));
}

TEST(SymbolWriter, FileSizeLimitFailsTheFileAndRemovesIt) {
    test_support::TempDir dir;
    const std::string out = dir.at("out.sym");
    const Job job = largeJob();
    // The limit applies to the whole process: the writing happens in a child,
    // which reports through its exit status.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {
            64 * 1024, 64 * 1024
        };
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(10);
        std::vector<std::string> lines;
        logger::testing::capture(logger::Level::Debug, false, [&](std::string_view line) { lines.emplace_back(line); });
        ElfParseOption option = kOption;
        option.OutPath = out;
        auto st = writeSymbolFile(option, job.elf);
        logger::testing::reset();
        if (st.has_value()) ::_exit(11);
        if (st.error().message != "write " + out + ": File too large") ::_exit(12);
        if (lines.size() != 1 ||
            lines[0].find("writeLine error:write " + out + ": File too large") == std::string::npos)
            ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setrlimit, 11 success reported, 12 error text, 13 log lines";
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace vantrel::elfparser
