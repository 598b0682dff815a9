// replaceFileContents on every system the program builds for: the new bytes
// and nothing beside them, and the failures that leave everything as it was.
// Permission bits, links, closed folders and the file-size limit are in
// atomic_file_posix_test.cpp.
#include "internal/platform/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

using test_support::entryCount;

// New or replaced, the file holds the new bytes only, and no temporary file
// stays beside it.
TEST(ReplaceFileContents, NewAndReplacedFilesHoldTheNewBytesAlone) {
    test_support::TempDir dir;
    const std::string p = dir.at("c.toml");
    ASSERT_TRUE(replaceFileContents(p, "abc\n", 0600));
    EXPECT_EQ(dir.read("c.toml"), "abc\n");
    EXPECT_EQ(entryCount(dir.path()), 1u);
    dir.write("c.toml", std::string(1000, 'x'));
    ASSERT_TRUE(replaceFileContents(p, "new", 0600));
    EXPECT_EQ(dir.read("c.toml"), "new");
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST(ReplaceFileContents, DirectoryInTheWay) {
    test_support::TempDir dir;
    const std::string p = dir.at("c.toml");
    fs::create_directory(p);
    auto st = replaceFileContents(p, "x", 0600);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "open " + p + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(p));
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST(ReplaceFileContents, MissingDirectory) {
    test_support::TempDir dir;
    auto st = replaceFileContents(dir.at("missing-dir/c.toml"), "new", 0600);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().isNotExist());
}

}  // namespace
}  // namespace vantrel::platform
