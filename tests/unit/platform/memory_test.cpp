#include "internal/platform/memory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantrel::platform {
namespace {

TEST(AvailableMemory, IsKnown) { EXPECT_GT(availableMemory(), uint64_t{16} << 20); }

TEST(CgroupLimit, ParsesTheMemoryFiles) {
    struct Case {
        const char* text;
        std::optional<uint64_t> limit;
    };
    const Case cases[] = {
        {"max\n", std::nullopt},
        {"1073741824\n", uint64_t{1073741824}},
        {"536870912", uint64_t{536870912}},
        {"9223372036854771712\n", uint64_t{9223372036854771712u}},  // v1 without a limit
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"-1\n", std::nullopt},
        {"12 34\n", std::nullopt},
        {"1k\n", std::nullopt},
        {"99999999999999999999999\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseCgroupLimit(c.text), c.limit);
    }
}

TEST(CgroupLimit, FindsTheGroupOfEachHierarchy) {
    const std::string v2 = "0::/user.slice/job.scope\n";
    const std::string v1 =
        "12:pids:/a\n"
        "4:cpu,cpuacct:/b\n"
        "3:memory:/docker/abc\n"
        "0::/unified\n";
    const std::string joined = "5:blkio,memory:/x\n";
    EXPECT_EQ(cgroupPath(v2, ""), std::optional<std::string_view>("/user.slice/job.scope"));
    EXPECT_EQ(cgroupPath(v2, "memory"), std::nullopt);
    EXPECT_EQ(cgroupPath(v1, "memory"), std::optional<std::string_view>("/docker/abc"));
    EXPECT_EQ(cgroupPath(v1, ""), std::optional<std::string_view>("/unified"));
    EXPECT_EQ(cgroupPath(v1, "cpu"), std::optional<std::string_view>("/b"));
    EXPECT_EQ(cgroupPath(joined, "memory"), std::optional<std::string_view>("/x"));
    EXPECT_EQ(cgroupPath("", "memory"), std::nullopt);
    EXPECT_EQ(cgroupPath("garbage\nno colons here\n3:memory", "memory"), std::nullopt);
}

}  // namespace
}  // namespace vantrel::platform
