#include "internal/platform/cleanup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

// Registrations only cover a run cut short: one that ends, is moved, is
// released or registers nothing removes nothing on the normal way out.
TEST(CleanupRegistration, RemovesNothingWithoutASignal) {
    test_support::TempDir dir;
    const std::string tree = dir.write("tree/a.txt", "a");
    const std::string file = dir.write("file.zip", "z");
    {
        CleanupRegistration a(dir.at("tree"));
        CleanupRegistration moved = std::move(a);
        auto st = statPathNoFollow(file);
        ASSERT_TRUE(st);
        CleanupRegistration b(file, *st);
        b.release();
        CleanupRegistration made = CleanupRegistration::ofCreated([] { return std::string(); });
        CleanupRegistration empty;
    }
    EXPECT_TRUE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace vantrel::platform
