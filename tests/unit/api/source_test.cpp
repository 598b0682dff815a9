#include "internal/api/source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_support/in_memory.h"
#include "test_support/temp_dir.h"

namespace vantrel::api {
namespace {

TEST(FileSource, LengthAndBytesAreThoseOfTheOpenedFile) {
    test_support::TempDir dir;
    const std::string path = dir.write("data/bundle.zip", std::string(70000, 'q') + "tail");
    auto src = OpenFileSource(path);
    ASSERT_TRUE(src) << src.error().text();
    EXPECT_EQ((*src)->size(), 70004);
    EXPECT_EQ(test_support::readAll(**src).value(), std::string(70000, 'q') + "tail");
}

TEST(FileSource, OnlyRegularFilesAreOpened) {
    test_support::TempDir dir;
    struct Case {
        std::string path;
        std::string error;
    };
    for (const Case& c : {Case{dir.path(), "open " + dir.path() + ": Is a directory"},
                          Case{dir.at("gone"), "open " + dir.at("gone") + ": No such file or directory"}}) {
        auto src = OpenFileSource(c.path);
        ASSERT_FALSE(src) << c.path;
        EXPECT_EQ(src.error().text(), c.error);
    }
}

TEST(FileSource, AFileThatShrinksFailsAndGrowthIsNotSent) {
    test_support::TempDir dir;
    const std::string path = dir.write("f.bin", "0123456789");
    auto src = OpenFileSource(path);
    ASSERT_TRUE(src);
    {
        std::ofstream more(path, std::ios::app | std::ios::binary);
        more << "added later";
    }
    EXPECT_EQ(test_support::readAll(**src).value(), "0123456789");
    std::filesystem::resize_file(path, 4);
    char buf[16];
    EXPECT_EQ((*src)->readAt(0, buf, sizeof buf).value(), 4u);
    auto after = (*src)->readAt(4, buf, sizeof buf);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().text(), "read " + path + ": file shrank while it was being sent");
}

}  // namespace
}  // namespace vantrel::api
