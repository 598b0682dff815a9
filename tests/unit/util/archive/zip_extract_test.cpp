// Unzip on every system the program builds for: progress lines, contents,
// entries that would land outside the destination, damaged archives.
// Permission bits, links and names that only POSIX file systems take are in
// unzip_posix_test.cpp.
#include "internal/util/archive/zip_extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/util/path.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vantrel::util {
namespace {

namespace fs = std::filesystem;

// Shares one extraction helper between the tests and keeps the progress lines of the latest call,
// joined into one string, for comparison.
class Unzip : public ::testing::Test {
protected:
    Status extract(const std::string& archive, const std::string& dest) {
        lines_.clear();
        // Qualified because the fixture has the same name as the function; a plain Unzip here
        // would mean the class.
        return util::Unzip(archive, dest, [&](std::string_view l) { lines_ += l; });
    }

    test_support::TempDir dir_;
    std::string lines_;
};

TEST_F(Unzip, ExtractsFilesAndDirectoriesWithProgress) {
    const std::string zip = dir_.at("build.zip");
    ASSERT_TRUE(test_support::writeZip(zip, {{"app.js.map", "{}", S_IFREG | 0640},
                                             {"js/", "", S_IFDIR | 0700},
                                             {"js/app.js", "x", 0},
                                             {"deep/er/x.map", "m", S_IFREG | 04755 | 02000 | 01000}}));
    const std::string dest = dir_.at("build_tmp");
    ASSERT_TRUE(extract(zip, dest));
    // Lines come in archive order, directories included. The folder "deep/er" has no entry of its
    // own, so it is created silently on the way to its file.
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
}

TEST_F(Unzip, ReplacesAnExistingFile) {
    const std::string zip = dir_.at("a.zip");
    ASSERT_TRUE(test_support::writeZip(zip, {{"f.map", "new"}}));
    // The old content is longer than the new, so a file overwritten without being truncated would
    // show leftover text.
    dir_.write("a_tmp/f.map", "a much longer old content");
    ASSERT_TRUE(extract(zip, dir_.at("a_tmp")));
    EXPECT_EQ(dir_.read("a_tmp/f.map"), "new");
}

TEST_F(Unzip, EntriesEscapingTheDestinationAreRefused) {
    // Two levels deep, so that climbing one or two steps still lands inside the test's own
    // directory, where the checks can look.
    const std::string dest = dir_.at("out/x_tmp");
    struct Case {
        std::string name;
        std::string target;  // as named in the message, in the host's separators
    };
    // In "a/../../evil.map" the first ".." cancels "a" and the second leaves x_tmp, giving
    // out/evil.map. Backslashes count as separators on every host, so the third name climbs two
    // levels.
    const std::vector<Case> cases = {
        {"../evil.map", cleanPath(dir_.at("out/evil.map"))},
        {"a/../../evil.map", cleanPath(dir_.at("out/evil.map"))},
        {"..\\..\\evil.map", cleanPath(dir_.at("evil.map"))},
        {"/../evil.map", cleanPath(dir_.at("out/evil.map"))},
        {"..", cleanPath(dir_.at("out"))},
    };
    for (const Case& c : cases) {
        const std::string zip = dir_.at("bad.zip");
        // The bad entry sits between two good ones to show that extraction runs in order and stops
        // at the first refusal.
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
        // Without this, ok.map from one round would satisfy the check in the next.
        fs::remove_all(dest);
    }
}

TEST_F(Unzip, BackslashesAndLeadingSlashesStayInside) {
    const std::string zip = dir_.at("w.zip");
    // The backslash separates folders and the leading slash is dropped, so both files end up below
    // the destination.
    ASSERT_TRUE(test_support::writeZip(zip, {{"sub\\x.map", "b"}, {"/abs/y.map", "a"}}));
    const std::string dest = dir_.at("w_tmp");
    ASSERT_TRUE(extract(zip, dest));
    EXPECT_EQ(dir_.read("w_tmp/sub/x.map"), "b");
    EXPECT_EQ(dir_.read("w_tmp/abs/y.map"), "a");
}

TEST_F(Unzip, CorruptAndTruncatedArchivesFail) {
    const std::string garbage = dir_.write("g.zip", "this is not an archive at all");
    EXPECT_FALSE(extract(garbage, dir_.at("g_tmp")));
    // The start line is reported before the archive proves readable, so it is the only output of
    // this failure.
    EXPECT_EQ(lines_, "Extraction of " + garbage + " started!\n");

    const std::string good = dir_.at("t.zip");
    ASSERT_TRUE(test_support::writeZip(good, {{"a.map", std::string(5000, 'a')}, {"b.map", std::string(5000, 'b')}}));
    const std::string bytes = test_support::readFile(good);
    // A zip keeps its end record last, so half the bytes are missing it.
    const std::string truncated = dir_.write("trunc.zip", bytes.substr(0, bytes.size() / 2));
    EXPECT_FALSE(extract(truncated, dir_.at("trunc_tmp")));

    // Damage the stored data of the first entry: its checksum no longer matches.
    std::string damaged = bytes;
    // The first match is the name in the entry's local header, just ahead of its data. Adding 5
    // passes the name, and 10 more lands inside the data.
    const std::size_t at = damaged.find("a.map") + 5 + 10;
    ASSERT_LT(at, damaged.size());
    // XOR with a non-zero value changes the byte whatever it was, so the damage is certain.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
    const std::string bad = dir_.write("crc.zip", damaged);
    EXPECT_FALSE(extract(bad, dir_.at("crc_tmp")));
}

}  // namespace
}  // namespace vantrel::util
