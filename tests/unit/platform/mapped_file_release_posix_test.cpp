// POSIX only: mincore and posix_fadvise on the mapping (sys/mman.h).
// Released pages of a mapped file leave the process (only whole pages inside
// the range), read back unchanged, and ranges that are not part of the
// mapping are left alone.
//
// Residency is seen through mincore, which for a file mapping reports the
// file's cache: after a release the test asks the kernel to drop the file's
// cached pages, which it can do only for pages no longer mapped into the
// process. So a released page shows as absent, a kept page as present.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "internal/platform/mapped_file.h"
#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

const size_t kPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));

// Whether each page of the mapping is resident, after the file's cache was
// flushed and dropped wherever nothing maps it.
testing::AssertionResult residency(const std::string& path, std::span<const uint8_t> bytes,
                                   std::vector<bool>& resident) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return testing::AssertionFailure() << "open " << path << ": " << std::strerror(errno);
    const bool dropped = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    if (!dropped) return testing::AssertionFailure() << "cannot drop the cache of " << path;
    std::vector<unsigned char> vec((bytes.size() + kPage - 1) / kPage);
    if (::mincore(const_cast<uint8_t*>(bytes.data()), bytes.size(), vec.data()) != 0) {
        return testing::AssertionFailure() << "mincore: " << std::strerror(errno);
    }
    resident.clear();
    for (unsigned char v : vec) resident.push_back((v & 1) != 0);
    return testing::AssertionSuccess();
}

// Reads one byte of every page, so every page is mapped in.
void touchAll(std::span<const uint8_t> bytes) {
    volatile uint8_t sink = 0;
    for (size_t at = 0; at < bytes.size(); at += kPage) sink = sink + bytes[at];
}

TEST(MappedFileRelease, OnlyWholePagesInsideTheRangeLeave) {
    test_support::TempDir dir;
    std::string content(5 * kPage + 123, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / kPage);
    const std::string path = dir.write("f.bin", content);
    auto mapped = MappedFile::open(path);
    ASSERT_TRUE(mapped.has_value());
    const auto bytes = mapped->bytes();
    ASSERT_EQ(bytes.size(), content.size());
    std::vector<bool> resident;

    // Nothing mapped in yet: the dropped cache leaves every page absent
    // (else this filesystem keeps its cache and residency says nothing).
    ASSERT_TRUE(residency(path, bytes, resident));
    if (std::count(resident.begin(), resident.end(), true) != 0) {
        GTEST_SKIP() << "the cache of files in " << dir.path() << " cannot be dropped";
    }

    touchAll(bytes);
    ASSERT_TRUE(residency(path, bytes, resident));
    EXPECT_EQ(resident, std::vector<bool>(6, true));

    // Unaligned: pages 1 and 2 lie wholly inside, 0 and 3 only partly.
    mapped->release(bytes.subspan(100, 3 * kPage));
    ASSERT_TRUE(residency(path, bytes, resident));
    EXPECT_EQ(resident, (std::vector<bool>{true, false, false, true, true, true}));

    // The whole view: the last, partial page stays.
    touchAll(bytes);
    mapped->release(bytes);
    ASSERT_TRUE(residency(path, bytes, resident));
    EXPECT_EQ(resident, (std::vector<bool>{false, false, false, false, false, true}));

    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content.begin(), content.end(),
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
}

TEST(MappedFileRelease, RangesOutsideTheMappingAreIgnored) {
    test_support::TempDir dir;
    const std::string path = dir.write("f.bin", std::string(3 * kPage, 'm'));
    auto mapped = MappedFile::open(path);
    ASSERT_TRUE(mapped.has_value());
    const auto bytes = mapped->bytes();
    touchAll(bytes);

    // Heap memory spanning whole pages: a release that ignored the bounds
    // would zero them.
    std::vector<uint8_t> heap(4 * kPage, 1);
    const auto inside = std::span<const uint8_t>(heap).subspan(0, 3 * kPage);
    mapped->release(inside);
    mapped->release(std::span<const uint8_t>(bytes.data() + kPage, 3 * kPage));  // runs past the end
    mapped->release({});
    EXPECT_EQ(static_cast<size_t>(std::count(heap.begin(), heap.end(), 1)), heap.size());

    std::vector<bool> resident;
    ASSERT_TRUE(residency(path, bytes, resident));
    EXPECT_EQ(resident, std::vector<bool>(3, true));
}

}  // namespace
}  // namespace vantrel::platform
