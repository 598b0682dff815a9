// Temporary and scratch files on every system.
#include "internal/platform/process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "internal/platform/fd.h"
#include "internal/platform/fs.h"
#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
// MissingDirectory builds its expected message with this, since the path in the error uses the
// system's own separator.
constexpr char kSeparator = '/';
#endif

TEST(TempFile, CreatedExclusively) {
    test_support::TempDir dir;
    auto a = TempFile::create(dir.path(), "llvm-cxxfilt-", ".exe");
    // Same directory, prefix and suffix as the first call, with the first file still open: the
    // names can differ only in the generated middle part.
    auto b = TempFile::create(dir.path(), "llvm-cxxfilt-", ".exe");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->path(), b->path());
    for (const auto* f : {&*a, &*b}) {
        const std::string name = fs::path(f->path()).filename().string();
        // Compares the directories themselves, not their spelling, so another form of the same
        // path passes.
        EXPECT_TRUE(fs::equivalent(fs::path(f->path()).parent_path(), dir.path()));
        // Strictly longer than prefix plus suffix, 17 characters, so something was put between
        // them.
        EXPECT_GT(name.size(), std::string("llvm-cxxfilt-.exe").size()) << name;
        EXPECT_EQ(name.rfind("llvm-cxxfilt-", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".exe");
    }
    const uint8_t bytes[] = {'h', 'i'};
    ASSERT_TRUE(a->write(bytes));
    ASSERT_TRUE(a->close());
    EXPECT_FALSE(a->isOpen());
    // After the first close, a second close and a write must report failure; the content check
    // below shows that "hi" was stored once.
    EXPECT_FALSE(a->close());
    EXPECT_FALSE(a->write(bytes));
    EXPECT_EQ(dir.read(fs::path(a->path()).filename().string()), "hi");
    ASSERT_TRUE(b->close());
    ASSERT_TRUE(removeFile(a->path()));
    EXPECT_FALSE(fs::exists(a->path()));
    // Removing a name that is already gone is an error, not a silent success.
    EXPECT_FALSE(removeFile(a->path()));
}

TEST(TempFile, MissingDirectory) {
    test_support::TempDir dir;
    const std::string missing = dir.at("missing");
    auto r = TempFile::create(missing, "llvm-cxxfilt-", ".exe");
    ASSERT_FALSE(r);
    // The pattern's star stands where the random characters would go, which keeps the message the
    // same from run to run.
    EXPECT_EQ(r.error().message, "open " + missing + kSeparator + "llvm-cxxfilt-*.exe: No such file or directory");
    EXPECT_TRUE(r.error().isNotExist());
}

// A scratch file takes what is written and leaves no name behind once closed.
TEST(ScratchFile, ReadsBackAndLeavesNothing) {
    test_support::TempDir dir;
    {
        // Both files live in this inner block, so their descriptors are closed before the
        // directory is checked for leftovers.
        auto a = openScratchFile(dir.path());
        auto b = openScratchFile(dir.path());
        ASSERT_TRUE(a && b);
        EXPECT_NE(a->get(), b->get());
        // Zero means success here, unlike the results that convert to true. The last argument is
        // the file offset, as in readAt below.
        ASSERT_EQ(pwriteAll(a->get(), "scratch", 0), 0);
        char back[7] = {};
        auto got = readAt(a->get(), back, sizeof back, 0);
        ASSERT_TRUE(got);
        // The buffer has no room for a terminator, so the string is built from the count that was
        // read.
        EXPECT_EQ(std::string(back, *got), "scratch");
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    auto missing = openScratchFile(dir.at("missing"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isNotExist());
}

}  // namespace
}  // namespace vantrel::platform
