#include "internal/platform/fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "internal/platform/fs.h"
#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

// close() reports how the close went and leaves nothing held, so neither a
// second close() nor the destructor closes a number that may since belong
// to another file.
TEST(UniqueFd, CloseReportsOnceAndHoldsNothingAfter) {
    test_support::TempDir dir;
    auto fd = openFile(dir.at("f"), OpenMode::CreateExclusiveReadWrite, 0600);
    ASSERT_TRUE(fd);
    UniqueFd owned = std::move(*fd);
    ASSERT_TRUE(owned.valid());
    EXPECT_TRUE(owned.close());
    EXPECT_FALSE(owned.valid());
    auto again = owned.close();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().sysErrno, EBADF);
}

TEST(PwriteAll, WritesAtTheOffset) {
    test_support::TempDir dir;
    auto fd = openFile(dir.at("f"), OpenMode::CreateExclusiveReadWrite, 0600);
    ASSERT_TRUE(fd);
    ASSERT_EQ(writeAll(fd->get(), "abcdef"), 0);
    EXPECT_EQ(pwriteAll(fd->get(), "XY", 3), 0);
    EXPECT_EQ(pwriteAll(fd->get(), "", 100), 0);
    char buf[16] = {};
    auto got = readAt(fd->get(), buf, sizeof buf, 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(buf, *got), "abcXYf");
}

}  // namespace
}  // namespace vantrel::platform
