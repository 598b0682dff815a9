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

}  // namespace
}  // namespace vantrel::platform
