/*
 * Checks ReadRegularFile for content, size bound and kind of file: a file exactly as long as its
 * bound comes back whole, while longer files, folders, FIFOs, devices and missing paths give an
 * error.
 */
#include "internal/util/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support/temp_dir.h"

namespace vantrel::util {
namespace {

TEST(ReadRegularFile, ReadsRegularFilesWithinTheBound) {
    test_support::TempDir dir;
    // The length is passed because a plain C string would end at the NUL; the read must carry that
    // byte through.
    const std::string p = dir.write("f", std::string("a\0b", 3));
    auto r = ReadRegularFile(p, 3);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, std::string("a\0b", 3));
    auto big = ReadRegularFile(p, 2);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message, "read " + p + ": file larger than 2 bytes");
    // An empty file fits even a bound of 0.
    auto empty = ReadRegularFile(dir.write("e", ""), 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
}

TEST(ReadRegularFile, RefusesOtherKindsWithoutBlocking) {
    test_support::TempDir dir;
    const std::string fifo = dir.at("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto r = ReadRegularFile(fifo, 100);  // no writer: must return at once
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "read " + fifo + ": not a regular file");
    EXPECT_FALSE(ReadRegularFile(dir.path(), 100));
    EXPECT_FALSE(ReadRegularFile("/dev/null", 100));
    auto missing = ReadRegularFile(dir.at("none"), 100);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isNotExist());
}

}  // namespace
}  // namespace vantrel::util
