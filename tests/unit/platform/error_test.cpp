#include "internal/platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace vantrel::platform {
namespace {

// The texts users see are the same on every system, whatever wording the C
// runtime has for these values.
TEST(SysError, WordsFileErrorsTheSameEverywhere) {
    const struct {
        int err;
        const char* text;
    } cases[] = {
        {ENOENT, "open a/b: No such file or directory"},
        {EACCES, "open a/b: Permission denied"},
        {EBUSY, "open a/b: Device or resource busy"},
        {ELOOP, "open a/b: Too many levels of symbolic links"},
        {EEXIST, "open a/b: File exists"},
        {ENOTEMPTY, "open a/b: Directory not empty"},
        {ENAMETOOLONG, "open a/b: File name too long"},
        {EISDIR, "open a/b: Is a directory"},
    };
    for (const auto& c : cases) {
        const Error e = sysError("open", "a/b", c.err);
        EXPECT_EQ(e.text(), c.text);
        EXPECT_EQ(e.sysErrno, c.err);
    }
    EXPECT_TRUE(sysError("stat", "x", ENOENT).isNotExist());
    EXPECT_TRUE(sysError("stat", "x", ENOTDIR).isNotExist());
    EXPECT_FALSE(sysError("stat", "x", EBUSY).isNotExist());
}

// Callers decide on the operation, path and kind an error carries, never on
// its text, which may name a path that itself reads like an operation.
TEST(SysError, CarriesItsOperationAndPath) {
    const Error e = sysError("write", "open x", EIO);
    EXPECT_EQ(e.op, "write");
    EXPECT_EQ(e.path, "open x");
    EXPECT_TRUE(e.failedAt("write"));
    EXPECT_FALSE(e.failedAt("open"));
    EXPECT_EQ(e.kind, ErrorKind::Other);
    EXPECT_FALSE(Error("open a: made up").failedAt("open"));
}

TEST(NotRegularFile, OneErrorTwoSpellings) {
    const struct {
        NotRegularText text;
        const char* message;
    } cases[] = {
        {NotRegularText::OpenPath, "open dir/fifo: not a regular file"},
        {NotRegularText::PathOnly, "dir/fifo: not a regular file"},
    };
    for (const auto& c : cases) {
        const Error e = notRegularFile("dir/fifo", c.text);
        EXPECT_EQ(e.text(), c.message);
        EXPECT_EQ(e.kind, ErrorKind::NotRegularFile);
        EXPECT_EQ(e.path, "dir/fifo");
        EXPECT_TRUE(e.failedAt("open"));
        EXPECT_FALSE(e.isNotExist());
        EXPECT_EQ(notRegularFail("dir/fifo", c.text).error().text(), c.message);
    }
}

}  // namespace
}  // namespace vantrel::platform
