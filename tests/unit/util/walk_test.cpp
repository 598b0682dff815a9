// Walk on every system the program builds for. Links and unreadable
// folders are in walk_posix_test.cpp.
#include "internal/util/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/util/path.h"
#include "test_support/temp_dir.h"
#include "unit/util/walk_support.h"

namespace vantrel::util {
namespace {

using walk_test::Seen;
using walk_test::walkAll;

// Paths below the root are joined with the host's separator.
TEST(Walk, LexicalByteOrderDepthFirst) {
    test_support::TempDir dir;
    const std::string root = dir.at("tree");
    // The names tell byte order from other orders: B (0x42) comes before a (0x61), a before the
    // longer a.b, and _e (0x5f) before d (0x64).
    dir.write("tree/a", "1");
    dir.write("tree/B", "22");
    dir.write("tree/a.b", "");
    dir.write("tree/c/d", "");
    dir.write("tree/c/_e", "");

    Status st;
    // The root is reported as given, with its trailing slash, while the paths below it must not
    // get a doubled separator.
    const auto seen = walkAll(root + "/", &st);
    ASSERT_TRUE(st);
    std::vector<std::string> paths;
    for (const auto& s : seen) paths.push_back(s.path);
    const std::vector<std::string> want = {
        root + "/",          joinPath(root, "B"),    joinPath(root, "a"),  joinPath(root, "a.b"),
        joinPath(root, "c"), joinPath(root, "c/_e"), joinPath(root, "c/d")};
    EXPECT_EQ(paths, want);
    EXPECT_TRUE(seen[0].isDir);
    EXPECT_TRUE(seen[4].isDir);
    EXPECT_FALSE(seen[1].isDir);
}

TEST(Walk, InfoDescribesFiles) {
    test_support::TempDir dir;
    const std::string f = dir.write("x.js", "12345");
    // A root that is a plain file is visited itself: path is the full path given, info.name only
    // its last part.
    Walk(f, [&](const std::string& path, const FileInfo& info, const Error* failure) -> Result<Visit> {
        EXPECT_EQ(path, f);
        EXPECT_EQ(failure, nullptr);
        EXPECT_EQ(info.name, "x.js");
        EXPECT_EQ(info.size, 5);
        EXPECT_TRUE(info.isRegular);
        return Visit::Continue;
    });
}

TEST(Walk, MissingRootIsReportedToTheVisitor) {
    test_support::TempDir dir;
    Status st;
    const auto seen = walkAll(dir.at("missing"), &st);
    ASSERT_EQ(seen.size(), 1u);
    // The text names the failed call, the path and the system's reason.
    EXPECT_EQ(seen[0].failure, "lstat " + dir.at("missing") + ": No such file or directory");
    ASSERT_FALSE(st);
    // walkAll's visitor hands the error back, and Walk returns it as its own status.
    EXPECT_EQ(st.error().text(), seen[0].failure);
}

TEST(Walk, SkipDirLeavesContentsOut) {
    test_support::TempDir dir;
    dir.write("t/a/x", "");
    dir.write("t/b", "");
    std::vector<std::string> paths;
    ASSERT_TRUE(Walk(dir.at("t"), [&](const std::string& path, const FileInfo& info, const Error*) -> Result<Visit> {
        paths.push_back(path);
        // The answer for a is given before its contents are read, so a/x never appears. Its
        // sibling b still does, and the walk as a whole succeeds.
        return info.isDir && info.name == "a" ? Visit::SkipDir : Visit::Continue;
    }));
    EXPECT_EQ(paths, (std::vector<std::string>{dir.at("t"), joinPath(dir.at("t"), "a"), joinPath(dir.at("t"), "b")}));
}

}  // namespace
}  // namespace vantrel::util
