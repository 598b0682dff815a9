#include "internal/platform/path.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/platform/platform.h"

namespace vantrel::platform {
namespace {

TEST(Path, CleansJoinsAndSplitsWithSlashes) {
    const struct {
        const char* in;
        const char* clean;
        const char* dir;
        const char* base;
    } cases[] = {
        {"", ".", ".", ""},        {"a//b/./c/", "a/b/c", "a/b/c", ""},
        {"/../x", "/x", "/", "x"}, {"../../a/..", "../..", "../../a", ".."},
        {"/", "/", "/", ""},       {"dir/file.txt", "dir/file.txt", "dir", "file.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanPath(c.in), c.clean) << c.in;
        EXPECT_EQ(dirName(c.in), c.dir) << c.in;
        EXPECT_EQ(baseName(c.in), c.base) << c.in;
    }
    EXPECT_EQ(joinPath("a/b", "../c"), "a/c");
    EXPECT_EQ(joinPath("", ""), "");
}

// Windows paths: '/' separates too, results use '\', a drive or share name stays in front,
// and ".." never climbs above it.
TEST(Path, KeepsWindowsVolumesInFront) {
    if (kPathSeparator != '\\') GTEST_SKIP() << "Windows path rules";
    const struct {
        const char* in;
        const char* clean;
        const char* dir;
        const char* base;
    } cases[] = {
        {"C:\\a\\b\\..\\c.txt", "C:\\a\\c.txt", "C:\\a", "c.txt"},
        {"C:\\..", "C:\\", "C:\\", ".."},
        {"C:", "C:.", "C:.", ""},
        {"C:a\\b", "C:a\\b", "C:a", "b"},
        {"\\\\server\\share\\x\\..\\..", "\\\\server\\share\\", "\\\\server\\share\\", ".."},
        {"//server/share", "\\\\server\\share\\", "\\\\server\\share\\", ""},
        {"a\\b/c", "a\\b\\c", "a\\b", "c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanPath(c.in), c.clean) << c.in;
        EXPECT_EQ(dirName(c.in), c.dir) << c.in;
        EXPECT_EQ(baseName(c.in), c.base) << c.in;
    }
    EXPECT_EQ(joinPath("C:\\dir", "sub/f"), "C:\\dir\\sub\\f");
}

}  // namespace
}  // namespace vantrel::platform
