// The project model against what only POSIX systems have as hostile input:
// FIFOs, dangling links, /proc files whose reading fails, unreadable files.
// The rest is in model_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/upload/harmonyosnext/model.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace vantrel::harmonyosnext {
namespace {

namespace fs = std::filesystem;

// Captures the log lines (tag and message, without the time).
class HarmonyModelPosix : public ::testing::Test {
protected:
    std::string parseError(const std::string& path) const {
        return "ERR [vantrel-cli] fail to parse config file:" + path + "\n";
    }

    test_support::LogCapture log_;
    test_support::TempDir dir_;
};

TEST_F(HarmonyModelPosix, LoadConfigFileQuietFailuresOnPosixKinds) {
    // Each leaves a pre-filled record as it was and logs nothing.
    fs::create_directories(dir_.at("p"));
    ASSERT_EQ(::mkfifo(dir_.at("p/fifo.json5").c_str(), 0600), 0);
    fs::create_symlink(dir_.at("p/none"), dir_.at("p/dangling.json5"));
    struct Case {
        std::string dir;
        std::string rel;
    };
    const Case cases[] = {
        {dir_.at("p"), "fifo.json5"},  // must not wait for a writer
        {dir_.at("p"), "dangling.json5"},
        {"/proc/self", "mem"},  // a regular file whose reading fails, even for root
    };
    for (const Case& c : cases) {
        ModulePackageConfig pkg{.Name = "kept"};
        loadConfigFile(c.dir, c.rel, pkg);
        EXPECT_EQ(pkg.Name, "kept") << c.rel;
    }
    EXPECT_TRUE(log_.withoutTime().empty()) << log_.withoutTime().front();
}

TEST_F(HarmonyModelPosix, LoadConfigFileUnreadable) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    const std::string p = dir_.write("p/oh-package.json5", R"({"name": "x"})");
    ASSERT_EQ(::chmod(p.c_str(), 0), 0);
    ModulePackageConfig pkg;
    loadConfigFile(dir_.at("p"), "oh-package.json5", pkg);
    EXPECT_EQ(pkg.Name, "");
    EXPECT_TRUE(log_.withoutTime().empty());
}

}  // namespace
}  // namespace vantrel::harmonyosnext
