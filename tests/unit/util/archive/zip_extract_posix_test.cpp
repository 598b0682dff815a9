// Unzip on what only POSIX systems have: permission bits and the umask,
// link entries and links in the destination, names with control characters.
// The rest is in unzip_test.cpp.
#include "internal/util/archive/zip_extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vantrel::util {
namespace {

namespace fs = std::filesystem;

class UnzipPosix : public ::testing::Test {
protected:
    void SetUp() override { oldMask_ = ::umask(022); }
    void TearDown() override { ::umask(oldMask_); }

    Status extract(const std::string& archive, const std::string& dest) {
        lines_.clear();
        return util::Unzip(archive, dest, [&](std::string_view l) { lines_ += l; });
    }

    test_support::TempDir dir_;
    std::string lines_;
    mode_t oldMask_ = 0;
};

mode_t permOf(const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// The permissions of what was extracted: the archive's Unix bits less the
// umask, directories and entries without bits get the usual ones, and
// setuid, setgid and sticky bits are dropped.
TEST_F(UnzipPosix, PermissionsFollowTheArchiveLessTheUmask) {
    const std::string zip = dir_.at("build.zip");
    ASSERT_TRUE(test_support::writeZip(zip, {{"app.js.map", "{}", S_IFREG | 0640},
                                             {"js/", "", S_IFDIR | 0700},
                                             {"js/app.js", "x", 0},
                                             {"deep/er/x.map", "m", S_IFREG | 04755 | 02000 | 01000}}));
    const std::string dest = dir_.at("build_tmp");
    ASSERT_TRUE(extract(zip, dest));
    EXPECT_EQ(permOf(dest), 0755u);
    EXPECT_EQ(permOf(dest + "/app.js.map"), 0640u);
    EXPECT_EQ(permOf(dest + "/js"), 0755u);
    EXPECT_EQ(permOf(dest + "/js/app.js"), 0644u);      // no Unix bits: 0666 less the umask
    EXPECT_EQ(permOf(dest + "/deep/er/x.map"), 0755u);  // setuid, setgid, sticky dropped
    EXPECT_EQ(permOf(dest + "/deep/er"), 0755u);
}

TEST_F(UnzipPosix, ProgressShowsNamesEscaped) {
    const std::string zip = dir_.at("b\x1b[2J.zip");
    ASSERT_TRUE(test_support::writeZip(zip, {{"a\x1b]52;c;eA==\x07.map", "{}"}, {"n\xc2\x85.map", "{}"}}));
    ASSERT_TRUE(extract(zip, dir_.at("out")));
    const std::string shown = dir_.at("b\\x1b[2J.zip");
    EXPECT_EQ(lines_, "Extraction of " + shown +
                          " started!\n"
                          "Extracting file: a\\x1b]52;c;eA==\\x07.map\n"
                          "Extracting file: n\\u0085.map\n"
                          "Extraction of " +
                          shown + " finished!\n");
    EXPECT_EQ(test_support::readFile(dir_.at("out/a\x1b]52;c;eA==\x07.map")), "{}");  // the files keep their names
}

TEST_F(UnzipPosix, LinkEntriesBecomeRegularFiles) {
    const std::string zip = dir_.at("l.zip");
    ASSERT_TRUE(test_support::writeZip(zip, {{"link.map", "/etc/passwd", S_IFLNK | 0777}}));
    ASSERT_TRUE(extract(zip, dir_.at("l_tmp")));
    const std::string p = dir_.at("l_tmp/link.map");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p)));
    EXPECT_EQ(test_support::readFile(p), "/etc/passwd");
    EXPECT_EQ(permOf(p), 0755u);
}

TEST_F(UnzipPosix, NeverWritesThroughExistingLinks) {
    const std::string outside = dir_.write("outside/keep.map", "original");
    const std::string dest = dir_.at("d_tmp");
    fs::create_directories(dest);
    fs::create_directory_symlink(dir_.at("outside"), dest + "/sub");
    fs::create_symlink(outside, dest + "/keep.map");

    const std::string viaDir = dir_.at("viadir.zip");
    ASSERT_TRUE(test_support::writeZip(viaDir, {{"sub/keep.map", "evil"}}));
    EXPECT_FALSE(extract(viaDir, dest));
    const std::string viaLink = dir_.at("vialink.zip");
    ASSERT_TRUE(test_support::writeZip(viaLink, {{"keep.map", "evil"}}));
    EXPECT_FALSE(extract(viaLink, dest));
    EXPECT_EQ(test_support::readFile(outside), "original");
    EXPECT_TRUE(fs::is_symlink(dest + "/keep.map"));

    // The destination itself being a link is refused too.
    const std::string linkedDest = dir_.at("e_tmp");
    fs::create_directory_symlink(dir_.at("outside"), linkedDest);
    EXPECT_FALSE(extract(viaLink, linkedDest));
    EXPECT_EQ(test_support::readFile(outside), "original");
}

}  // namespace
}  // namespace vantrel::util
