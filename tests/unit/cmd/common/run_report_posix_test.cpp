// The run summary at paths that only POSIX systems make in a test's own
// folder: device nodes, FIFOs and symbolic links. (Never the machine's /dev:
// a fault here must not replace the system's devices.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cmd/common/run_report.h"
#include "internal/platform/fs.h"
#include "test_support/files.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace vantrel::cmd::common {
namespace {

namespace sfs = std::filesystem;

const api::json::Value kSummary = {{"command", "upload"}, {"success", true}};
const std::string kSummaryText = "{\n  \"command\": \"upload\",\n  \"success\": true\n}\n";

// Major and minor number of the null device on Linux.
constexpr unsigned kNullMajor = 1;
constexpr unsigned kNullMinor = 3;

TEST(WriteSummaryAtASpecialPath, ADeviceStaysADevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node (mknod) needs root";
    test_support::TempDir dir;
    const std::string null = dir.at("null");
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(kNullMajor, kNullMinor)), 0);
    ASSERT_TRUE(writeSummary(null, kSummary));
    struct stat st {};
    ASSERT_EQ(::lstat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(kNullMajor, kNullMinor));
    EXPECT_EQ(test_support::entryCount(dir.path()), 1u);
}

TEST(WriteSummaryAtASpecialPath, AFifoWithoutAReaderFailsAtOnce) {
    test_support::TempDir dir;
    const std::string fifo = dir.at("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test_support::LogCapture log;
    const auto st = writeSummary(fifo, kSummary);
    ASSERT_FALSE(st);
    EXPECT_EQ(log.all(), std::vector<std::string>{"ERR fail to write summary file:" + fifo + ", error:open " + fifo +
                                                  ": No such device or address"});
    struct stat after {};
    ASSERT_EQ(::lstat(fifo.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
}

TEST(WriteSummaryAtASpecialPath, AFifoWithAReaderGetsTheSummary) {
    test_support::TempDir dir;
    const std::string fifo = dir.at("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Larger than a pipe holds: the writer waits for the reader.
    const api::json::Value big = {{"message", std::string(1 << 18, 'm')}};
    std::string got;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);  // waits for the writer
        if (fd < 0) return;
        got = test_support::readRest(fd);
        ::close(fd);
    });
    // The writer's open must find the reader there: try until it does.
    util::Status st = util::fail("not tried");
    for (int i = 0; i < 500 && !st; ++i) {
        test_support::LogCapture quiet;
        st = writeSummary(fifo, big);
        if (!st) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!st) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets the waiting reader go
    reader.join();
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(got, big.dump(2) + "\n");
    struct stat after {};
    ASSERT_EQ(::lstat(fifo.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
}

// A link is never renamed over or resolved: the system follows it, and a
// regular file behind it is appended to, as ">>" does.
TEST(WriteSummaryAtASpecialPath, ALinkIsWrittenThroughAndStays) {
    test_support::TempDir dir;
    const std::string log = dir.write("build.log", "earlier lines\n");
    const std::string link = dir.at("summary.json");
    sfs::create_symlink("build.log", link);
    ASSERT_TRUE(writeSummary(link, kSummary));
    EXPECT_TRUE(sfs::is_symlink(link));
    EXPECT_EQ(sfs::read_symlink(link), "build.log");
    EXPECT_EQ(dir.read("build.log"), "earlier lines\n" + kSummaryText);
    EXPECT_EQ(test_support::entryCount(dir.path()), 2u);

    // A link to nothing makes nothing.
    const std::string dangling = dir.at("dangling.json");
    sfs::create_symlink("nowhere.json", dangling);
    test_support::LogCapture captured;
    EXPECT_FALSE(writeSummary(dangling, kSummary));
    EXPECT_EQ(captured.all(), std::vector<std::string>{"ERR fail to write summary file:" + dangling + ", error:open " +
                                                       dangling + ": No such file or directory"});
    EXPECT_FALSE(sfs::exists(dir.at("nowhere.json")));
}

// The bundle behind a link, or under a second name, is the bundle.
TEST(WriteSummaryAtASpecialPath, TheBundleBehindALinkOrHardLinkIsRefused) {
    test_support::TempDir dir;
    const std::string bundle = dir.write("b.zip", "PK bundle bytes");
    const auto identity = platform::statPathFollow(bundle);
    ASSERT_TRUE(identity);
    const std::string link = dir.at("link.json");
    sfs::create_symlink("b.zip", link);
    const std::string hard = dir.at("hard.json");
    sfs::create_hard_link(bundle, hard);
    for (const std::string& path : {link, hard}) {
        test_support::LogCapture log;
        const auto st = writeSummary(path, kSummary, *identity);
        ASSERT_FALSE(st) << path;
        EXPECT_EQ(st.error().message, path + " is the bundle of this run, which the summary must not overwrite");
        EXPECT_EQ(log.all().size(), 1u);
    }
    EXPECT_EQ(dir.read("b.zip"), "PK bundle bytes");
    EXPECT_TRUE(sfs::is_symlink(link));
}

}  // namespace
}  // namespace vantrel::cmd::common
