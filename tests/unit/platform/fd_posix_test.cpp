// Pipes and descriptor flags (pipe2, fcntl, lseek).
#include "internal/platform/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceWhetherMovedReleasedOrReset) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    {
        UniqueFd a(fds[0]);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), fds[0]);
        UniqueFd c;
        c = std::move(b);
        EXPECT_TRUE(isOpen(fds[0]));
    }
    EXPECT_FALSE(isOpen(fds[0]));

    UniqueFd w(fds[1]);
    const int raw = w.release();
    EXPECT_FALSE(w.valid());
    w.reset();
    EXPECT_TRUE(isOpen(raw));
    w.reset(raw);
    w.reset();
    EXPECT_FALSE(isOpen(raw));
}

TEST(WriteAll, DeliversMoreThanOneWriteTakesAndReportsErrno) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    // Far larger than a pipe's buffer, so the writes come back partial.
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    std::string got;
    std::thread reader([&] {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
            if (n <= 0) return;
            got.append(buf, static_cast<std::size_t>(n));
        }
    });
    EXPECT_EQ(writeAll(writeEnd.get(), data), 0);
    writeEnd.reset();
    reader.join();
    EXPECT_EQ(got, data);

    EXPECT_EQ(writeAll(readEnd.get(), "x"), EBADF);
    EXPECT_EQ(writeAll(-1, "x"), EBADF);
    EXPECT_EQ(writeAll(-1, ""), 0);
}

TEST(PwriteAll, WritesAtTheOffsetAndLeavesThePositionAlone) {
    test_support::TempDir dir;
    const std::string path = dir.path() + "/f";
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(writeAll(fd.get(), "abcdef"), 0);
    ASSERT_EQ(::lseek(fd.get(), 1, SEEK_SET), 1);
    EXPECT_EQ(pwriteAll(fd.get(), "XY", 3), 0);
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 1);
    char buf[16] = {};
    ASSERT_EQ(::pread(fd.get(), buf, sizeof buf, 0), 6);
    EXPECT_EQ(std::string(buf, 6), "abcXYf");
}

}  // namespace
}  // namespace vantrel::platform
