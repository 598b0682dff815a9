// Walk on what only POSIX systems have: symbolic links to folders, and
// folders closed with chmod. The rest is in walk_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/util/walk.h"
#include "test_support/temp_dir.h"
#include "unit/util/walk_support.h"

namespace vantrel::util {
namespace {

using walk_test::Seen;
using walk_test::walkAll;

namespace fs = std::filesystem;

TEST(Walk, LinksAreListedNotFollowed) {
    test_support::TempDir dir;
    const std::string root = dir.at("tree");
    dir.write("tree/a", "1");
    dir.write("target/hidden.map", "");
    fs::create_directory_symlink(dir.at("target"), dir.at("tree/l"));

    Status st;
    const auto seen = walkAll(root + "/", &st);
    ASSERT_TRUE(st);
    std::vector<std::string> paths;
    for (const auto& s : seen) paths.push_back(s.path);
    EXPECT_EQ(paths, (std::vector<std::string>{root + "/", root + "/a", root + "/l"}));
    EXPECT_TRUE(seen.back().isSymlink);
    EXPECT_FALSE(seen.back().isDir);
}

// A root named by the user may be a link to the folder meant: Follow enters
// it (and still lists links inside as links); Describe does not. A link to
// nothing stays a link either way.
TEST(Walk, RootLinkFollowedOnlyWhenAsked) {
    test_support::TempDir dir;
    dir.write("target/a.map", "1");
    dir.write("other/hidden.map", "");
    fs::create_directory_symlink(dir.at("other"), dir.at("target/l"));
    fs::create_directory_symlink(dir.at("target"), dir.at("out"));
    fs::create_symlink(dir.at("missing"), dir.at("dangling"));

    auto walk = [&](const std::string& root, RootLink how) {
        std::vector<Seen> seen;
        Status st = Walk(
            root,
            [&](const std::string& path, const FileInfo& info, const Error*) -> Result<Visit> {
                seen.push_back({path, info.isDir, info.isSymlink, ""});
                return Visit::Continue;
            },
            how);
        EXPECT_TRUE(st);
        return seen;
    };
    const auto followed = walk(dir.at("out"), RootLink::Follow);
    ASSERT_EQ(followed.size(), 3u);
    EXPECT_EQ(followed[0].path, dir.at("out"));
    EXPECT_TRUE(followed[0].isDir);
    EXPECT_FALSE(followed[0].isSymlink);
    EXPECT_EQ(followed[1].path, dir.at("out") + "/a.map");
    EXPECT_EQ(followed[2].path, dir.at("out") + "/l");
    EXPECT_TRUE(followed[2].isSymlink);

    const auto described = walk(dir.at("out"), RootLink::Describe);
    ASSERT_EQ(described.size(), 1u);
    EXPECT_TRUE(described[0].isSymlink);

    const auto dangling = walk(dir.at("dangling"), RootLink::Follow);
    ASSERT_EQ(dangling.size(), 1u);
    EXPECT_TRUE(dangling[0].isSymlink);
}

TEST(Walk, UnreadableDirectoryStopsWhenTheVisitorSaysSo) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    test_support::TempDir dir;
    dir.write("t/a/x", "");
    dir.write("t/b", "");
    ::chmod(dir.at("t/a").c_str(), 0);
    Status st;
    const auto seen = walkAll(dir.at("t"), &st);
    ::chmod(dir.at("t/a").c_str(), 0755);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].path, dir.at("t/a"));
    EXPECT_EQ(seen[1].failure, "open " + dir.at("t/a") + ": Permission denied");
    EXPECT_FALSE(st);
}

}  // namespace
}  // namespace vantrel::util
