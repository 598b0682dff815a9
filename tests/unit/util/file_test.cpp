// The file helpers on every system the program builds for. What needs POSIX
// (FIFOs, devices, descriptor limits, paths spelt with '/') is in
// file_posix_test.cpp.
#include "internal/util/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/util/str.h"
#include "test_support/temp_dir.h"

namespace vantrel::util {
namespace {

namespace fs = std::filesystem;

// FileExists and DirExists exclude each other: a folder is no file, a file is no folder, and a
// missing path is neither.
TEST(FileHelpers, ExistenceTests) {
    test_support::TempDir dir;
    const std::string file = dir.write("f.txt", "x");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(DirExists(file));
    EXPECT_TRUE(DirExists(dir.path()));
    EXPECT_FALSE(FileExists(dir.path()));
    EXPECT_FALSE(FileExists(dir.path() + "/missing"));
    EXPECT_FALSE(DirExists(dir.path() + "/missing"));
}

TEST(FileHelpers, CopyFileTruncatesAndLogsOverwrite) {
    test_support::TempDir dir;
    const std::string src = dir.write("src", "new");
    const std::string dst = dir.write("dst", "much longer old content");
    std::vector<std::string> lines;
    // The sink gets whole log lines at Debug level, so the checks below can count them as well as
    // search them.
    logger::testing::capture(logger::Level::Debug, false, [&](std::string_view l) { lines.emplace_back(l); });
    ASSERT_TRUE(CopyFile(src, dst));
    // Without truncation the 3 new bytes would only cover the start of the old ones and leave
    // "newh longer old content".
    EXPECT_EQ(dir.read("dst"), "new");
    ASSERT_EQ(lines.size(), 1u);
    // Searched for rather than compared whole, because the logger puts more text in front of the
    // message.
    EXPECT_NE(lines[0].find("[vantrel-cli] file: " + dst + " already exists, old one will be overwritten\n"),
              std::string::npos);

    lines.clear();
    // The destination's parent folder is not made on the way, and a copy that fails like this
    // announces no overwrite.
    auto st = CopyFile(src, dir.path() + "/nodir/dst");
    EXPECT_FALSE(st);
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(fs::exists(dir.path() + "/nodir"));

    // With the source missing, the destination must not appear either, not even as an empty file.
    auto missing = CopyFile(dir.path() + "/nosrc", dir.path() + "/dst2");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isNotExist());
    EXPECT_FALSE(fs::exists(dir.path() + "/dst2"));
    logger::testing::reset();
}

TEST(FileHelpers, ReadRegularFileSizeCap) {
    test_support::TempDir dir;
    constexpr std::size_t kCap = 100;
    // The cap is inclusive: 100 bytes pass with a cap of 100, and 101 bytes fail the whole read
    // instead of coming back shortened.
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
    // Both sources are 4 MiB of a single letter, so a mixture has the right size too and only the
    // comparison of the content can tell it from a whole copy.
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
    // The wrong kind of path counts as success, not as an error, and stays on disk.
    EXPECT_TRUE(RemoveDirIfExists(file));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(RemoveFileIfExists(dir.path() + "/d"));
    EXPECT_TRUE(fs::exists(dir.path() + "/d"));
    // The folder still holds e/g, so the removal has to be recursive.
    EXPECT_TRUE(RemoveDirIfExists(dir.path() + "/d"));
    EXPECT_FALSE(fs::exists(dir.path() + "/d"));
    EXPECT_TRUE(RemoveFileIfExists(file));
    EXPECT_FALSE(fs::exists(file));
    // Both paths are gone by now: removing what does not exist succeeds as well.
    EXPECT_TRUE(RemoveFileIfExists(file));
    EXPECT_TRUE(RemoveDirIfExists(dir.path() + "/d"));
}

TEST(StringIndexTest, Cases) {
    // The third argument is where the search starts, but the result counts from the start of the
    // string: from 2 the '=' at 1 is passed over and the one at 3 found.
    EXPECT_EQ(StringIndex("a=b=c", "=", 2), 3);
    EXPECT_EQ(StringIndex("abc", "=", 0), -1);
    // A start equal to the length is allowed, and the empty string is found right there.
    EXPECT_EQ(StringIndex("abc", "", 3), 3);
    EXPECT_EQ(StringIndex("abc", "a", 0), 0);
}

}  // namespace
}  // namespace vantrel::util
