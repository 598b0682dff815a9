// ReadRegularFile on every system the program builds for. FIFOs and devices
// are in read_regular_file_posix_test.cpp.
#include "internal/util/file.h"

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace vantrel::util {
namespace {

// The bound is inclusive: 3 bytes pass with 3 and fail with 2, and an empty file passes with 0.
// The NUL in the middle shows that the content is not treated as a C string.
TEST(ReadRegularFileKinds, ReadsRegularFilesWithinTheBound) {
    test_support::TempDir dir;
    const std::string p = dir.write("f", std::string("a\0b", 3));
    auto r = ReadRegularFile(p, 3);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, std::string("a\0b", 3));
    auto big = ReadRegularFile(p, 2);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message, "read " + p + ": larger than 2 bytes");
    auto empty = ReadRegularFile(dir.write("e", ""), 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
}

TEST(ReadRegularFileKinds, RefusesFoldersAndMissingFiles) {
    test_support::TempDir dir;
    EXPECT_FALSE(ReadRegularFile(dir.path(), 100));
    // A caller can tell a missing file from other failures by isNotExist(), without comparing
    // message texts.
    auto missing = ReadRegularFile(dir.at("none"), 100);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isNotExist());
}

}  // namespace
}  // namespace vantrel::util
