// Windows-only behaviour of the platform layer's path rules: drive letters
// and share names stay in front, '\' separates like '/', results use '\'.
#include <gtest/gtest.h>

#include "internal/platform/path.h"

namespace vantrel::platform {
namespace {

TEST(WindowsPath, DriveLettersAndShareNamesStayInFront) {
    struct Case {
        const char* in;
        const char* clean;
    };
    const Case cases[] = {
        {"C:/a/./b/../c", "C:\\a\\c"},
        {"C:\\..\\a", "C:\\a"},
        {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
        {"a/b\\c", "a\\b\\c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(cleanPath(c.in), c.clean);
    }
}

TEST(WindowsPath, JoinAndSplitAtEitherSeparator) {
    EXPECT_EQ(joinPath("C:\\out", "sub/file.txt"), "C:\\out\\sub\\file.txt");
    EXPECT_EQ(baseName("C:\\out\\file.txt"), "file.txt");
    EXPECT_EQ(baseName("C:/out/file.txt"), "file.txt");
    EXPECT_TRUE(isPathSeparator('\\'));
    EXPECT_TRUE(isPathSeparator('/'));
}

}  // namespace
}  // namespace vantrel::platform
