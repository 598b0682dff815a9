// Released pages of a mapped file read back unchanged; ranges that are not
// part of the mapping are left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/platform/mapped_file.h"
#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

TEST(MappedFileRelease, PagesReadBackUnchanged) {
    test_support::TempDir dir;
    std::string content(5 * 4096 + 123, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
    const std::string path = dir.write("f.bin", content);
    auto mapped = MappedFile::open(path);
    ASSERT_TRUE(mapped.has_value());
    const auto bytes = mapped->bytes();
    ASSERT_EQ(bytes.size(), content.size());

    const std::vector<uint8_t> heap(100, 1);
    mapped->release(bytes.subspan(100, 3 * 4096));  // unaligned: only whole pages inside go
    mapped->release(bytes);
    mapped->release(std::span<const uint8_t>(heap));  // not part of the mapping
    mapped->release({});
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content.begin(), content.end(),
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
    EXPECT_EQ(heap, std::vector<uint8_t>(100, 1));
}

}  // namespace
}  // namespace vantrel::platform
