#include "internal/elfparser/writer.h"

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

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "test_support/temp_dir.h"

namespace vantrel::elfparser {
namespace {

namespace fs = std::filesystem;

// Collects log lines as "TAG message".
struct LogCapture {
    std::mutex mu;
    std::vector<std::string> lines;
    LogCapture() {
        logger::testing::capture(logger::Level::Debug, false, [this](std::string_view line) {
            std::string s(line);
            if (!s.empty() && s.back() == '\n') s.pop_back();
            const auto tagAt = s.find(' ') + 1;
            const auto msgAt = s.find("[vantrel-cli] ");
            std::lock_guard lock(mu);
            lines.push_back(s.substr(tagAt, 3) + " " + s.substr(msgAt + 14));
        });
    }
    ~LogCapture() { logger::testing::reset(); }
};

struct Line {
    uint64_t address;
    std::string file;
    int32_t start, end;
};

// Builds the job state the way Parse hands it over: functions sorted by
// start address, display names equal to the names unless given.
struct Job {
    // Storage behind the name views, shared by copies and never moved.
    std::shared_ptr<std::deque<std::string>> store = std::make_shared<std::deque<std::string>>();
    parsedElf elf;

    Job() {
        elf.elfClass = 2;
        elf.fileType = 3;
        elf.buildId = "00112233445566778899aabbccddeeff";
    }
    Job& func(uint64_t start, uint64_t size, std::string name, std::string display = "\x01") {
        store->push_back(std::move(name));
        std::string_view n = store->back();
        std::string_view d = n;
        if (display != "\x01") {
            store->push_back(std::move(display));
            d = store->back();
        }
        elf.funcInfos.push_back({start, start + size, n, d, size});
        return *this;
    }
    Job& line(uint64_t address, const std::string& file, int32_t start, int32_t end) {
        uint32_t idx = 0;
        for (; idx < elf.fileNames.size(); ++idx)
            if (elf.fileNames[idx] == file) break;
        if (idx == elf.fileNames.size()) elf.fileNames.push_back(file);
        elf.lineInfos.push_back({address, idx, start, end});
        return *this;
    }
    Job& line(uint64_t address, const std::string& file, int32_t l) { return line(address, file, l, l); }
};

const std::string kHeader =
    "Version: 2.0.0\n"
    "Source File: /build/libs/arm64-v8a/libentry.so\n"
    "Arch: arm64-v8a\n"
    "Format: ELFCLASS64\n"
    "SHA-1: 00112233445566778899aabbccddeeff\n"
    "File Type: Shared object file\n";

const ElfParseOption kOption{"/build/libs/arm64-v8a/libentry.so", "arm64-v8a", "", 0};

// Body lines for a job, through a writer with the given buffer size.
std::string body(const Job& job, std::size_t capacity = kSymbolWriterBufferSize) {
    test_support::TempDir dir;
    const std::string path = dir.at("body");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    {
        symbolWriter w = newSymbolWriter(fd, path, capacity);
        writeSymbolLines(w, job.elf.funcInfos, job.elf.lineInfos, job.elf.fileNames);
        EXPECT_TRUE(w.flush());
    }
    ::close(fd);
    return dir.read("body");
}

std::string writeFile(const Job& job, test_support::TempDir& dir, const std::string& name = "out.sym") {
    ElfParseOption option = kOption;
    option.OutPath = dir.at(name);
    writeSymbolFile(option, job.elf);
    return dir.read(name);
}

Job workedExample() {
    Job job;
    job.func(0x1a00, 0x20, "plain_c_func").func(0x1a30, 0x24, "_Z3addii", "add(int, int)");
    job.line(0x1a30, "/src/a.cpp", 10).line(0x1a40, "/src/a.cpp", 12, 13).line(0x1a54, "/src/a.cpp", 13);
    return job;
}

TEST(SymbolWriter, WorkedExampleByteForByte) {
    test_support::TempDir dir;
    Job job = workedExample();
    job.elf.funcInfos[1].demangledName = job.elf.funcInfos[1].name;  // no demangler
    EXPECT_EQ(writeFile(job, dir), kHeader +
                                       "1a00\t1a20\tplain_c_func\t??:0\tplain_c_func\n"
                                       "1a30\t1a40\t_Z3addii\t/src/a.cpp:10\t_Z3addii\n"
                                       "1a40\t1a54\t_Z3addii\t/src/a.cpp:12-13\t_Z3addii\n");
    EXPECT_EQ(fs::status(dir.at("out.sym")).permissions() & fs::perms::others_write, fs::perms::none);
}

TEST(SymbolWriter, WorkedExampleWithDisplayNames) {
    EXPECT_EQ(body(workedExample()),
              "1a00\t1a20\tplain_c_func\t??:0\tplain_c_func\n"
              "1a30\t1a40\t_Z3addii\t/src/a.cpp:10\tadd(int, int)\n"
              "1a40\t1a54\t_Z3addii\t/src/a.cpp:12-13\tadd(int, int)\n");
}

TEST(SymbolWriter, PairingCases) {
    struct Case {
        const char* what;
        Job job;
        std::string want;
    };
    std::vector<Case> cases;
    {
        Job j;
        j.func(0x100, 0x10, "f1").func(0x120, 0x10, "f2");
        for (uint64_t a : {0x100, 0x108, 0x114, 0x120, 0x128}) j.line(a, "/s.c", static_cast<int32_t>(a));
        cases.push_back({"record between two functions", j,
                         "100\t108\tf1\t/s.c:256\tf1\n"
                         "108\t130\tf1\t/s.c:264\tf1\n"
                         "120\t128\tf2\t/s.c:288\tf2\n"
                         "128\t130\tf2\t/s.c:296\tf2\n"});
    }
    {
        Job j;
        j.func(0x100, 0x10, "a").func(0x100, 0x10, "b").func(0x200, 0x8, "c").func(0x200, 0x8, "d").func(0x200, 0, "e");
        j.line(0x100, "/s.c", 1).line(0x104, "/s.c", 2).line(0x300, "/s.c", 3);
        cases.push_back({"aliases with and without records", j,
                         "100\t104\ta\t/s.c:1\ta\n"
                         "104\t110\ta\t/s.c:2\ta\n"
                         "200\t208\tc\t??:0\tc\n"
                         "200\t208\td\t??:0\td\n"});
    }
    {
        Job j;
        j.func(0x100, 0, "zero_before").func(0x100, 0x10, "f").func(0x200, 0, "zero_after");
        j.line(0x100, "/s.c", 7).line(0x300, "/s.c", 8);
        // The last pending line ends at the last function taken, even a
        // zero-size one that got no line of its own.
        cases.push_back({"zero-size functions give no line", j, "100\t200\tf\t/s.c:7\tf\n"});
    }
    {
        Job j;
        j.func(0x101, 0x10, "thumb");
        j.line(0x100, "/t.c", 5).line(0x104, "/t.c", 6).line(0x10c, "/t.c", 7);
        cases.push_back({"thumb function starts one past its first record", j,
                         "104\t10c\tthumb\t/t.c:6\tthumb\n"
                         "10c\t111\tthumb\t/t.c:7\tthumb\n"});
    }
    {
        Job j;
        j.func(0x100, 0x20, "outer").func(0x110, 0x20, "overlapping").func(0x130, 0x10, "next");
        j.line(0x100, "/s.c", 1).line(0x118, "/s.c", 2).line(0x130, "/s.c", 3).line(0x150, "/s.c", 4);
        cases.push_back({"a function starting inside the previous one is dropped", j,
                         "100\t118\touter\t/s.c:1\touter\n"
                         "118\t130\touter\t/s.c:2\touter\n"
                         "130\t140\tnext\t/s.c:3\tnext\n"});
    }
    {
        Job j;
        j.func(0x100, 0x10, "f").func(0x200, 0x10, "only").func(0x300, 0x10, "after_last_record");
        j.line(0x80, "/s.c", 1).line(0x104, "/s.c", 2).line(0x250, "/s.c", 3);
        cases.push_back({"pending line ended by a function-only line; functions after the last record dropped", j,
                         "104\t110\tf\t/s.c:2\tf\n"
                         "200\t210\tonly\t??:0\tonly\n"});
    }
    {
        Job j;
        j.func(0x100, 0x10, "", "").func(0x110, 0x10, "g");
        j.line(0x100, "", 12, 12).line(0x104, "/s.c", 12, 13).line(0x110, "/s.c", 0).line(0x118, "/s.c", -1);
        cases.push_back({"empty names and paths, line texts", j,
                         "100\t104\t\t??:12\n"
                         "104\t110\t\t/s.c:12-13\n"
                         "110\t118\tg\t/s.c:0\tg\n"
                         "118\t120\tg\t/s.c:-1\tg\n"});
    }
    {
        Job j;
        j.func(0x100, 0x10, "f");
        j.line(0x108, "/b.c", 2).line(0x100, "/a.c", 1);  // out of order
        j.elf.lineInfos.push_back({0x10c, 99, 3, 3});     // file index without a file
        cases.push_back({"records sorted by address; unknown file index prints ??", j,
                         "100\t108\tf\t/a.c:1\tf\n"
                         "108\t10c\tf\t/b.c:2\tf\n"
                         "10c\t110\tf\t??:3\tf\n"});
    }
    {
        Job j;
        j.func(0x100, 0x10, "f");
        cases.push_back({"no line records", j, ""});
    }
    {
        Job j;
        j.line(0x100, "/s.c", 1);
        cases.push_back({"no functions", j, ""});
    }
    {
        Job j;
        j.func(0xfffffffffffffff0, 0x8, "high");
        j.line(0xfffffffffffffff0, "/h.c", 1).line(0xfffffffffffffff4, "/h.c", 2);
        cases.push_back({"addresses of 2^63 and above are negative", j,
                         "-10\t-c\thigh\t/h.c:1\thigh\n"
                         "-c\t-8\thigh\t/h.c:2\thigh\n"});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(body(c.job), c.want) << c.what;
        // A buffer smaller than every line takes the unbuffered path.
        EXPECT_EQ(body(c.job, 4), c.want) << c.what << " (tiny buffer)";
    }
}

TEST(SymbolWriter, FormatAddress) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},
        {0xa, "a"},
        {0x1a00, "1a00"},
        {0x7fffffffffffffff, "7fffffffffffffff"},
        {0x8000000000000000, "-8000000000000000"},
        {0x8000000000000001, "-7fffffffffffffff"},
        {0xffffffffffffffff, "-1"},
    };
    for (auto [v, want] : cases) {
        char buf[17];
        EXPECT_EQ(std::string(buf, formatAddress(buf, v)), want);
    }
}

TEST(SymbolWriter, HeaderFields) {
    EXPECT_EQ(getDisplayFileType(0), "No file type");
    EXPECT_EQ(getDisplayFileType(1), "Relocatable file");
    EXPECT_EQ(getDisplayFileType(2), "Executable file");
    EXPECT_EQ(getDisplayFileType(3), "Shared object file");
    EXPECT_EQ(getDisplayFileType(4), "Core file");
    EXPECT_EQ(getDisplayFileType(5), "Reserved file type");
    EXPECT_EQ(getDisplayFileType(0xfe00), "Reserved file type");

    test_support::TempDir dir;
    Job job;
    job.elf.elfClass = 1;
    job.elf.fileType = 2;
    job.elf.buildId.clear();
    ElfParseOption option{"", "", dir.at("h.sym"), 0};
    writeSymbolFile(option, job.elf);
    EXPECT_EQ(dir.read("h.sym"),
              "Version: 2.0.0\nSource File: \nArch: \nFormat: ELFCLASS32\nSHA-1: \nFile Type: Executable file\n");
}

TEST(SymbolWriter, ReplacesExistingRegularFile) {
    LogCapture logs;
    test_support::TempDir dir;
    dir.write("out.sym", std::string(5000, 'x'));
    Job job = workedExample();
    const std::string got = writeFile(job, dir);
    EXPECT_EQ(got.substr(0, kHeader.size()), kHeader);
    EXPECT_EQ(got.find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_EQ(logs.lines, std::vector<std::string>{"DBG file: " + dir.at("out.sym") +
                                                   " already exists, old one will be overwritten"});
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
        EXPECT_EQ(logs.lines,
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
    EXPECT_EQ(logs.lines, std::vector<std::string>{"ERR remove symbol output file error:remove " + option.OutPath +
                                                   ": Permission denied"});
}

TEST(SymbolWriter, OpenFailures) {
    LogCapture logs;
    test_support::TempDir dir;
    fs::create_directory(dir.at("adir"));
    ElfParseOption option = kOption;
    // The job fails: nothing was written, so nothing may be counted.
    option.OutPath = dir.at("adir");
    EXPECT_FALSE(writeSymbolFile(option, workedExample().elf).has_value());
    option.OutPath = dir.at("missing/out.sym");
    EXPECT_FALSE(writeSymbolFile(option, workedExample().elf).has_value());
    EXPECT_EQ(logs.lines,
              (std::vector<std::string>{
                  "ERR open symbol output file error:open " + dir.at("adir") + ": Is a directory",
                  "ERR open symbol output file error:open " + dir.at("missing/out.sym") + ": No such file or directory",
              }));
    EXPECT_TRUE(fs::is_directory(dir.at("adir")));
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
    EXPECT_EQ(logs.lines, (std::vector<std::string>{"ERR writeLine error:" + err}));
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
    EXPECT_EQ(logs.lines, std::vector<std::string>{"ERR writeLine error:" + err});
    EXPECT_FALSE(fs::exists(option.OutPath));

    // A job that fits still succeeds there.
    logs.lines.clear();
    EXPECT_TRUE(writeSymbolFile(option, workedExample().elf).has_value());
    EXPECT_TRUE(logs.lines.empty());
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

TEST(SymbolWriter, LargeBodyMatchesAcrossBufferSizes) {
    Job j;
    std::string want;
    for (uint64_t i = 0; i < 3000; ++i) {
        const uint64_t start = 0x10000 + i * 0x40;
        j.func(start, 0x40, "_ZN4long" + std::to_string(i) + std::string(i % 300, 'n') + "Ev");
        j.line(start, "/src/file" + std::to_string(i % 7) + ".cpp", static_cast<int32_t>(i));
    }
    const std::string big = body(j);
    EXPECT_EQ(big, body(j, 4096));
    EXPECT_EQ(big, body(j, 100));
    EXPECT_EQ(std::count(big.begin(), big.end(), '\n'), 3000);
}

}  // namespace
}  // namespace vantrel::elfparser
