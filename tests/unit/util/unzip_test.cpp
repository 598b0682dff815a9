/*
 * Builds small archives with writeZip, unpacks them below a temporary directory and checks what
 * reached the disk: names, contents, permission bits and the progress text. Tests go through
 * extract() and then look at lines_, which holds the progress of the latest call only. Later tests
 * feed it entries that point outside the destination, links already on disk and damaged archives,
 * and expect a failed status with the files outside left as they were.
 */
#include "internal/util/unzip.h"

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

class Unzip : public ::testing::Test {
protected:
    // The umask belongs to the whole process and the expected modes depend on it, so it is fixed
    // here and put back in TearDown for the tests that run afterwards.
    void SetUp() override { oldMask_ = ::umask(022); }
    void TearDown() override { ::umask(oldMask_); }

    Status extract(const std::string& archive, const std::string& dest) {
        lines_.clear();
        // Qualified because the plain name means the fixture class here. The pieces are joined
        // with nothing between them, so the line breaks the tests expect have to come from the
        // callback's text.
        return util::Unzip(archive, dest, [&](std::string_view l) { lines_ += l; });
    }

    test_support::TempDir dir_;
    std::string lines_;
    mode_t oldMask_ = 0;
};

mode_t permOf(const std::string& p) {
    // lstat describes a link itself rather than its target. The mask 07777 keeps setuid, setgid
    // and sticky next to the rwx bits, so a leftover special bit fails the comparison.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST_F(Unzip, ExtractsFilesAndDirectoriesWithProgress) {
    const std::string zip = dir_.at("build.zip");
    // The third field is the Unix mode. deep/er has no entry of its own and must be created for
    // the file below it.
    ASSERT_TRUE(test_support::writeZip(zip, {{"app.js.map", "{}", S_IFREG | 0640},
                                             {"js/", "", S_IFDIR | 0700},
                                             {"js/app.js", "x", 0},
                                             {"deep/er/x.map", "m", S_IFREG | 04755 | 02000 | 01000}}));
    const std::string dest = dir_.at("build_tmp");
    ASSERT_TRUE(extract(zip, dest));
    EXPECT_EQ(lines_, "Extraction of " + zip +
                          " started!\n"
                          "Extracting file: app.js.map\n"
                          "Extracting file: js/\n"
                          "Extracting file: js/app.js\n"
                          "Extracting file: deep/er/x.map\n"
                          "Extraction of " +
                          zip + " finished!\n");
    EXPECT_EQ(test_support::readFile(dest + "/app.js.map"), "{}");
    EXPECT_EQ(test_support::readFile(dest + "/deep/er/x.map"), "m");
    EXPECT_EQ(permOf(dest), 0755u);
    EXPECT_EQ(permOf(dest + "/app.js.map"), 0640u);
    // The 0700 stored for js/ is not applied: the directory gets the same 0755 as deep/er, which
    // the archive does not list.
    EXPECT_EQ(permOf(dest + "/js"), 0755u);
    EXPECT_EQ(permOf(dest + "/js/app.js"), 0644u);      // no Unix bits: 0666 less the umask
    EXPECT_EQ(permOf(dest + "/deep/er/x.map"), 0755u);  // setuid, setgid, sticky dropped
    EXPECT_EQ(permOf(dest + "/deep/er"), 0755u);
}

TEST_F(Unzip, ProgressShowsNamesEscaped) {
    // The archive's own name holds an escape character too, so the first and last progress lines
    // are covered as well as the entry names.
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

TEST_F(Unzip, ReplacesAnExistingFile) {
    const std::string zip = dir_.at("a.zip");
    ASSERT_TRUE(test_support::writeZip(zip, {{"f.map", "new"}}));
    // The old content is longer on purpose: written over without truncation, the file would read
    // "newuch longer old content".
    dir_.write("a_tmp/f.map", "a much longer old content");
    ASSERT_TRUE(extract(zip, dir_.at("a_tmp")));
    EXPECT_EQ(dir_.read("a_tmp/f.map"), "new");
}

TEST_F(Unzip, EntriesEscapingTheDestinationAreRefused) {
    // Two levels below the temporary directory, so that climbing one or two steps still ends
    // inside it, where the test can look for stray files.
    const std::string dest = dir_.at("out/x_tmp");
    struct Case {
        std::string name;
        std::string target;  // as named in the message
    };
    // Targets are resolved from out/x_tmp. In a/../../evil.map the first .. cancels a and the
    // second leaves the destination, giving out/evil.map. Backslashes count as separators, so the
    // third name climbs two levels.
    const std::vector<Case> cases = {
        {"../evil.map", dir_.at("out/evil.map")},
        {"a/../../evil.map", dir_.at("out/evil.map")},
        {"..\\..\\evil.map", dir_.at("evil.map")},
        {"/../evil.map", dir_.at("out/evil.map")},
        {"..", dir_.at("out")},
    };
    for (const Case& c : cases) {
        const std::string zip = dir_.at("bad.zip");
        ASSERT_TRUE(test_support::writeZip(zip, {{"ok.map", "1"}, {c.name, "evil"}, {"after.map", "2"}}));
        auto st = extract(zip, dest);
        ASSERT_FALSE(st) << c.name;
        EXPECT_EQ(st.error().text(), c.target + ": Illegal file path") << c.name;
        EXPECT_FALSE(fs::exists(dir_.at("out/evil.map")));
        EXPECT_FALSE(fs::exists(dir_.at("evil.map")));
        // Entries before the bad one stay; the rest is not extracted.
        EXPECT_TRUE(fs::exists(dest + "/ok.map"));
        EXPECT_FALSE(fs::exists(dest + "/after.map"));
        EXPECT_EQ(lines_.find("finished!"), std::string::npos);
        // Without this, ok.map from one case would satisfy the check of the next.
        fs::remove_all(dest);
    }
}

TEST_F(Unzip, BackslashesAndLeadingSlashesStayInside) {
    const std::string zip = dir_.at("w.zip");
    ASSERT_TRUE(test_support::writeZip(zip, {{"sub\\x.map", "b"}, {"/abs/y.map", "a"}}));
    const std::string dest = dir_.at("w_tmp");
    ASSERT_TRUE(extract(zip, dest));
    EXPECT_EQ(dir_.read("w_tmp/sub/x.map"), "b");
    EXPECT_EQ(dir_.read("w_tmp/abs/y.map"), "a");
}

TEST_F(Unzip, LinkEntriesBecomeRegularFiles) {
    const std::string zip = dir_.at("l.zip");
    // An archive stores a link as an entry whose content is the target path.
    ASSERT_TRUE(test_support::writeZip(zip, {{"link.map", "/etc/passwd", S_IFLNK | 0777}}));
    ASSERT_TRUE(extract(zip, dir_.at("l_tmp")));
    const std::string p = dir_.at("l_tmp/link.map");
    // symlink_status does not follow links; a plain is_regular_file(p) would also accept a link to
    // a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p)));
    EXPECT_EQ(test_support::readFile(p), "/etc/passwd");
    // 0777 less the umask 022.
    EXPECT_EQ(permOf(p), 0755u);
}

TEST_F(Unzip, NeverWritesThroughExistingLinks) {
    const std::string outside = dir_.write("outside/keep.map", "original");
    const std::string dest = dir_.at("d_tmp");
    fs::create_directories(dest);
    // Through this link sub/keep.map would land on outside/keep.map; the next link leads to the
    // same file directly.
    fs::create_directory_symlink(dir_.at("outside"), dest + "/sub");
    fs::create_symlink(outside, dest + "/keep.map");

    const std::string viaDir = dir_.at("viadir.zip");
    ASSERT_TRUE(test_support::writeZip(viaDir, {{"sub/keep.map", "evil"}}));
    EXPECT_FALSE(extract(viaDir, dest));
    const std::string viaLink = dir_.at("vialink.zip");
    ASSERT_TRUE(test_support::writeZip(viaLink, {{"keep.map", "evil"}}));
    EXPECT_FALSE(extract(viaLink, dest));
    EXPECT_EQ(test_support::readFile(outside), "original");
    // The link must survive as well: unlike an existing regular file, it is not replaced.
    EXPECT_TRUE(fs::is_symlink(dest + "/keep.map"));

    // The destination itself being a link is refused too.
    const std::string linkedDest = dir_.at("e_tmp");
    fs::create_directory_symlink(dir_.at("outside"), linkedDest);
    EXPECT_FALSE(extract(viaLink, linkedDest));
    EXPECT_EQ(test_support::readFile(outside), "original");
}

TEST_F(Unzip, CorruptAndTruncatedArchivesFail) {
    const std::string garbage = dir_.write("g.zip", "this is not an archive at all");
    EXPECT_FALSE(extract(garbage, dir_.at("g_tmp")));
    // The first line is sent before the archive turns out to be unreadable, and no finishing line
    // follows.
    EXPECT_EQ(lines_, "Extraction of " + garbage + " started!\n");

    const std::string good = dir_.at("t.zip");
    ASSERT_TRUE(test_support::writeZip(good, {{"a.map", std::string(5000, 'a')}, {"b.map", std::string(5000, 'b')}}));
    const std::string bytes = test_support::readFile(good);
    // A zip archive keeps its directory at the end, so the first half has lost it.
    const std::string truncated = dir_.write("trunc.zip", bytes.substr(0, bytes.size() / 2));
    EXPECT_FALSE(extract(truncated, dir_.at("trunc_tmp")));

    // Damage the stored data of the first entry: its checksum no longer matches.
    std::string damaged = bytes;
    // The first match is the name in the entry's local header; 5 steps over its letters and 10
    // more goes into what follows.
    const std::size_t at = damaged.find("a.map") + 5 + 10;
    ASSERT_LT(at, damaged.size());
    // XOR with a non-zero value changes the byte whatever it was.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
    const std::string bad = dir_.write("crc.zip", damaged);
    EXPECT_FALSE(extract(bad, dir_.at("crc_tmp")));
}

}  // namespace
}  // namespace vantrel::util
