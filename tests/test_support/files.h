// Files and zip archives that tests lay out and read back. Helpers that can
// fail return an AssertionResult, so the caller stops its test with
// ASSERT_TRUE(...) and sees why.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// Writes (replaces) a file, creating its parent folders.
testing::AssertionResult writeFile(const std::string& path, const std::string& content);

// The whole content of a file, "" when it can't be read.
std::string readFile(const std::string& path);

// What is left to read from an open descriptor, up to its end or first error.
std::string readRest(int fd);

// How many names a folder holds (0 when it can't be listed).
std::size_t entryCount(const std::string& dir);

struct ZipEntry {
    std::string name;  // stored exactly as given; ending in "/": a directory entry
    std::string content;
    uint32_t unixMode = 0;  // st_mode bits recorded as Unix attributes; 0: none recorded
};

// Builds a zip archive (parent folders created, an existing one replaced)
// with the entries in the order given.
testing::AssertionResult writeZip(const std::string& path, const std::vector<ZipEntry>& entries);

}  // namespace test_support
