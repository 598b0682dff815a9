#include "internal/util/archive/zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"
#include "unit/util/archive/zip_writer_support.h"

namespace vantrel::util {
namespace {

namespace fs = std::filesystem;
using zip_test::readWithLibzip;

TEST(ZipEntryName, RefusesEmptyDotAndDotDotElements) {
    struct Case {
        std::string name;
        bool ok;
    };
    const Case cases[] = {
        {"hSourceMap", true}, {"hSourceMap/m&p&sourceMaps.map", true},
        {"a\\..\\b", true},  // backslashes are no separators in an entry name
        {"..a/b..", true},    {".hidden/x", true},
        {"", false},          {"/abs", false},
        {"a//b", false},      {"a/", false},
        {".", false},         {"..", false},
        {"a/./b", false},     {"a/../b", false},
        {"../x", false},      {"a/..", false},
    };
    for (const Case& c : cases) {
        const Status st = CheckEntryName(c.name);
        EXPECT_EQ(st.has_value(), c.ok) << c.name;
        if (!st) {
            EXPECT_EQ(st.error().text(), "zip: unsafe entry name: " + c.name);
        }
    }
}

// A tree packed and read back: '/' between the elements of every name
// (whatever the system's separator), folders before what they hold, the
// bytes of each file; nothing logged, and an empty tree gives an empty archive.
TEST(ZipWriter, PacksATreeWithSlashSeparatedNames) {
    test_support::TempDir tmp;
    tmp.write("src/b.txt", "bee");
    tmp.write("src/a/one.map", std::string(100000, 'x'));
    fs::create_directories(tmp.at("src/empty"));
    fs::create_directories(tmp.at("nothing"));
    fs::create_directories(tmp.at("out"));
    test_support::LogCapture log;
    ASSERT_TRUE(CreateZip(tmp.at("src"), tmp.at("out/bundle.zip")));
    const auto entries = readWithLibzip(tmp.at("out/bundle.zip"));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a/", "a/one.map", "b.txt", "empty/"}));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].data, std::string(100000, 'x'));
    EXPECT_EQ(entries[2].data, "bee");

    ASSERT_TRUE(CreateZip(tmp.at("nothing"), tmp.at("out/empty.zip")));
    EXPECT_TRUE(readWithLibzip(tmp.at("out/empty.zip")).empty());
    EXPECT_EQ(fs::file_size(tmp.at("out/empty.zip")), 22u);  // the end record alone
    EXPECT_TRUE(log.all().empty());
}

// A failure removes the unfinished archive and names the path it failed on.
TEST(ZipWriter, AMissingSourceLeavesNoArchive) {
    test_support::TempDir tmp;
    fs::create_directories(tmp.at("out"));
    auto st = CreateZip(tmp.at("nosrc"), tmp.at("out/bundle.zip"));
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().isNotExist()) << st.error().text();
    EXPECT_EQ(st.error().path, tmp.at("nosrc"));
    EXPECT_FALSE(fs::exists(tmp.at("out/bundle.zip")));
}

}  // namespace
}  // namespace vantrel::util
