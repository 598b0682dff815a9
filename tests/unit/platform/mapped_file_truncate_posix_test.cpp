// POSIX only: a truncated mapping faults with SIGBUS (Windows refuses the truncation).
// A mapped file that is truncated while mapped reads as zeros where it
// vanished and says so, instead of ending the process with SIGBUS; faults
// outside guarded mappings still end it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <string>

#include "internal/platform/mapped_file.h"
#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

constexpr size_t kPage = 4096;

TEST(MappedFileTruncate, VanishedPagesReadAsZerosAndMarkTheMapping) {
    test_support::TempDir dir;
    const std::string content(4 * kPage, 'v');
    const std::string cut = dir.write("cut.bin", content);
    const std::string kept = dir.write("kept.bin", content);
    auto a = MappedFile::open(cut);
    auto b = MappedFile::open(kept);
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    ASSERT_EQ(::truncate(cut.c_str(), static_cast<off_t>(kPage)), 0);

    const auto bytes = a->bytes();
    EXPECT_FALSE(a->changed());
    EXPECT_EQ(bytes[10], 'v');  // still part of the file
    EXPECT_FALSE(a->changed());
    EXPECT_TRUE(std::all_of(bytes.begin() + kPage, bytes.end(), [](uint8_t c) { return c == 0; }));
    EXPECT_TRUE(a->changed());
    // A released page of the vanished part reads as zeros again.
    a->release(bytes.subspan(2 * kPage, kPage));
    EXPECT_EQ(bytes[2 * kPage], 0);

    const auto other = b->bytes();
    EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](uint8_t c) { return c == 'v'; }));
    EXPECT_FALSE(b->changed());
    EXPECT_TRUE(a->close().has_value());
    EXPECT_FALSE(a->changed());
}

TEST(MappedFileTruncate, OnlyRegularFilesAreMapped) {
    test_support::TempDir dir;
    const std::string fifo = dir.at("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        auto m = MappedFile::open(path);  // a FIFO without a writer must not block
        ASSERT_FALSE(m.has_value()) << path;
        EXPECT_EQ(m.error().message, path + ": not a regular file");
    }
}

constexpr int kSurvived = 40;

// Killed by SIGBUS, or, under a sanitizer whose handler came first and now
// gets the fault, ended by that handler.
bool diedOfTheFault(int status) {
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGABRT;
    return WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) < kSurvived;
}

TEST(MappedFileTruncateDeathTest, FaultsOutsideGuardedMappingsStillEndTheProcess) {
    test_support::TempDir dir;
    const std::string path = dir.write("raw.bin", std::string(2 * kPage, 'r'));
    // The handler is installed by the first guarded mapping.
    auto guarded = MappedFile::open(dir.write("g.bin", "g"));
    ASSERT_TRUE(guarded.has_value());
    EXPECT_EXIT(
        {
            const int fd = ::open(path.c_str(), O_RDONLY);
            auto* p = static_cast<volatile const char*>(::mmap(nullptr, 2 * kPage, PROT_READ, MAP_PRIVATE, fd, 0));
            if (::ftruncate(::open(path.c_str(), O_WRONLY), 0) != 0) ::_exit(kSurvived);
            const char c = p[kPage];
            ::_exit(c == 0 ? kSurvived + 1 : kSurvived + 2);  // read past the end and lived
        },
        diedOfTheFault, "");
}

}  // namespace
}  // namespace vantrel::platform
