/*
 * Checks how the configuration is put together from a file, the environment and the global flags,
 * and what is logged when something is lacking. A test writes files into two temporary
 * directories, one acting as the current directory and one as HOME, and then calls load, which
 * runs InitConfig before LoadConfig. Results are read from the process-wide CurrentConfig and from
 * the captured log. Since the working directory, HOME and the globals belong to the whole process,
 * these tests can't share it with others running at the same time.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include "test_support/env.h"

#include <cstdlib>
#include <filesystem>

#include "cmd/common/common.h"
#include "internal/config/config.h"
#include "internal/logger/logger.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace vantrel::config {
namespace {

namespace common = cmd::common;

// Runs InitConfig and LoadConfig from `cwd` with HOME at `home`, capturing
// the log; puts the process-wide state back afterwards.
class LoadConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldCwd_ = std::filesystem::current_path();
        if (const char* h = std::getenv("HOME")) oldHome_ = h;
        CurrentConfig.reset();
        common::GlobalFlags = {};
        common::ConfigPath.clear();
    }
    void TearDown() override {
        // This has to happen before the members are destroyed, because the process would otherwise
        // still stand in cwd_ while that directory is removed.
        std::filesystem::current_path(oldCwd_);
        test_support::setEnv("HOME", oldHome_.c_str());
        test_support::unsetEnv("BASE.BEACON");
        CurrentConfig.reset();
        common::GlobalFlags = {};
        common::ConfigPath.clear();
    }
    // Moves the process into the two directories only now, so a test can fill them first. A
    // failing InitConfig ends the call before LoadConfig, so its status is the one returned.
    util::Status load() {
        std::filesystem::current_path(cwd_.path());
        test_support::setEnv("HOME", home_.path().c_str());
        if (auto st = InitConfig(common::ConfigPath); !st) return st;
        return LoadConfig(common::GlobalFlags);
    }

    test_support::TempDir cwd_, home_;
    test_support::LogCapture log_;

private:
    std::filesystem::path oldCwd_;
    std::string oldHome_;
};

// One line for each required key, in the order they are logged. The app name has no line, as it
// may stay empty.
const std::vector<std::string> kAllMissing = {
    "ERR [vantrel-cli] [Config Error] Beacon lost, use `--beacon=<Beacon>` flags or add `beacon` in config file.\n",
    "ERR [vantrel-cli] [Config Error] AppToken lost, use `--app-token=<AppToken>` flags or add `app_token` in config "
    "file.\n",
    "ERR [vantrel-cli] [Config Error] ProductType lost, use `--product-type=<ProductType>` flags or add "
    "`product_type` in config file.\n",
    "ERR [vantrel-cli] [Config Error] Token lost, use `--token=<Token>` flags or add `token` in config file.\n",
};
const std::string kNotFound = "DBG [vantrel-cli] config file not found\n";

TEST_F(LoadConfigTest, NothingAnywhere) {
    auto st = load();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "config is invalid");
    std::vector<std::string> want = {kNotFound};
    want.insert(want.end(), kAllMissing.begin(), kAllMissing.end());
    EXPECT_EQ(log_.withoutTime(), want);
    ASSERT_TRUE(CurrentConfig);  // exists even after a failure
}

TEST_F(LoadConfigTest, FlagsAloneAreEnough) {
    // The values go to Token, Beacon, ProductType and AppToken in that order, as the checks below
    // show. The fifth stays empty.
    common::GlobalFlags = {"t", "b", "x", "a", ""};
    ASSERT_TRUE(load());
    EXPECT_EQ(CurrentConfig->Base.Beacon, "b");
    EXPECT_EQ(CurrentConfig->Base.ProductType, "x");  // presence only
    EXPECT_EQ(CurrentConfig->Base.AppToken, "a");
    EXPECT_EQ(CurrentConfig->Auth.Token, "t");
}

// The flag replaces ft with flag in the token, while the empty beacon flag leaves fb from the
// file.
TEST_F(LoadConfigTest, FlagsOverTheFileAndEmptyFlagsChangeNothing) {
    cwd_.write(".vantrelclirc.toml",
               "[base]\nbeacon = 'fb'\nproduct_type = 'web'\napp_token = 'fa'\napp_name = 'n'\n[auth]\ntoken = 'ft'\n");
    common::GlobalFlags.Beacon = "";
    common::GlobalFlags.Token = "flag";
    ASSERT_TRUE(load());
    EXPECT_EQ(CurrentConfig->Base.Beacon, "fb");
    EXPECT_EQ(CurrentConfig->Auth.Token, "flag");
    EXPECT_EQ(CurrentConfig->Base.AppName, "n");
    EXPECT_TRUE(log_.withoutTime().empty());
}

TEST_F(LoadConfigTest, SearchPrefersTheCurrentDirectory) {
    home_.write(".vantrelclirc.toml", "[base]\nbeacon = 'home'\n");
    cwd_.write(".vantrelclirc", "[base]\nbeacon = 'cwd'\n");
    // Both files lack required keys, so load fails in any case; the record is still filled and
    // shows which file was read.
    EXPECT_FALSE(load());
    EXPECT_EQ(CurrentConfig->Base.Beacon, "cwd");
}

TEST_F(LoadConfigTest, ExplicitFileOnly) {
    cwd_.write(".vantrelclirc.toml", "[base]\nbeacon = 'cwd'\n");
    common::ConfigPath = home_.write("named.txt", "[base]\nbeacon = 'named'\n");
    EXPECT_FALSE(load());
    EXPECT_EQ(CurrentConfig->Base.Beacon, "named");

    CurrentConfig.reset();
    // Without this, front() below would return a line from the first load.
    log_.clear();
    // A named file that doesn't exist doesn't bring the search back, so the beacon stays empty
    // instead of becoming cwd.
    common::ConfigPath = home_.at("missing.toml");
    EXPECT_FALSE(load());
    EXPECT_EQ(CurrentConfig->Base.Beacon, "");
    EXPECT_EQ(log_.withoutTime().front(), kNotFound);
}

TEST_F(LoadConfigTest, EnvironmentForKeysInTheFile) {
    test_support::setEnv("BASE.BEACON", "env");
    cwd_.write(".vantrelclirc.toml", "[base]\nbeacon = 'file'\n");
    EXPECT_FALSE(load());
    EXPECT_EQ(CurrentConfig->Base.Beacon, "env");

    CurrentConfig.reset();
    // This file has no beacon, so the variable, which is still set, has nothing to override.
    cwd_.write(".vantrelclirc.toml", "[base]\napp_token = 'a'\n");
    EXPECT_FALSE(load());
    EXPECT_EQ(CurrentConfig->Base.Beacon, "");
}

// A date has no conversion to a string, so decoding fails as a whole and the record set beforehand
// survives.
TEST_F(LoadConfigTest, DecodingFailureKeepsThePreviousRecord) {
    const std::string path = cwd_.write(".vantrelclirc.toml", "[base]\nbeacon = 2024-05-01T10:00:00Z\n");
    Config before;
    before.Base.AppName = "kept";
    CurrentConfig = before;
    EXPECT_FALSE(load());
    EXPECT_EQ(CurrentConfig->Base.AppName, "kept");
    ASSERT_FALSE(log_.withoutTime().empty());
    // The logged path has its symbolic links resolved, so the expected one must be resolved too if
    // the temporary directory lies behind a link.
    const std::string real = std::filesystem::canonical(path).string();
    EXPECT_EQ(log_.withoutTime().front(),
              "ERR [vantrel-cli] fail to parse config file:" + real +
                  "error:'base.beacon' expected type 'string', got unconvertible type 'date-time'\n");
}

// The quote is never closed. The broken file is still the one chosen, and its syntax error is
// logged as a file not found.
TEST_F(LoadConfigTest, InvalidTomlIsLikeNoFile) {
    cwd_.write(".vantrelclirc.toml", "[base]\nbeacon = 'x\n");
    home_.write(".vantrelclirc.toml", "[base]\nbeacon = 'home'\n");  // not a fallback
    EXPECT_FALSE(load());
    EXPECT_EQ(CurrentConfig->Base.Beacon, "");
    EXPECT_EQ(log_.withoutTime().front(), kNotFound);
}

}  // namespace
}  // namespace vantrel::config
