// File sources on links, FIFOs and /proc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "internal/api/source.h"
#include "test_support/in_memory.h"
#include "test_support/temp_dir.h"

namespace vantrel::api {
namespace {

TEST(FileSource, LengthAndBytesAreThoseOfTheOpenedFile) {
    test_support::TempDir dir;
    const std::string target = dir.write("data/bundle.zip", std::string(70000, 'q') + "tail");
    const std::string link = dir.at("link.zip");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    auto src = OpenFileSource(link);
    ASSERT_TRUE(src) << src.error().text();
    EXPECT_EQ((*src)->size(), 70004);
    EXPECT_EQ(test_support::readAll(**src).value(), std::string(70000, 'q') + "tail");
}

TEST(FileSource, AFifoIsRefusedWithoutWaiting) {
    test_support::TempDir dir;
    const std::string fifo = dir.at("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    struct Case {
        std::string path;
        std::string error;
    };
    for (const Case& c : {Case{fifo, "open " + fifo + ": not a regular file"}}) {
        auto src = OpenFileSource(c.path);
        ASSERT_FALSE(src) << c.path;
        EXPECT_EQ(src.error().text(), c.error);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

#ifdef __linux__
// A file that already holds more than its size says (files under /proc say
// 0) would go out cut to that size, as an empty file: refused at the open.
TEST(FileSource, AFileLongerThanItsSizeIsRefused) {
    test_support::TempDir dir;
    const std::string link = dir.at("app.js.map");
    ASSERT_EQ(::symlink("/proc/self/pagemap", link.c_str()), 0);
    auto src = OpenFileSource(link);
    ASSERT_FALSE(src);
    EXPECT_EQ(src.error().text(), "read " + link + ": longer than the 0 bytes it had when opened");
}
#endif

}  // namespace
}  // namespace vantrel::api
