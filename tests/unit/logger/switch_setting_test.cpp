#include "internal/logger/switch_setting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support/env.h"
#include "test_support/log_capture.h"

namespace vantrel::logger {
namespace {

constexpr const char* kVariable = "VANTREL_TEST_SWITCH";

TEST(ParseSwitch, WordsForOnAndOffInAnyCase) {
    struct Case {
        std::string text;
        std::optional<bool> want;
    };
    const std::vector<Case> cases = {
        {"1", true},
        {"true", true},
        {"TRUE", true},
        {"True", true},
        {"yes", true},
        {"YES", true},
        {"on", true},
        {"On", true},
        {"0", false},
        {"false", false},
        {"FALSE", false},
        {"no", false},
        {"No", false},
        {"off", false},
        {"OFF", false},
        {"", false},
        {"2", std::nullopt},
        {"y", std::nullopt},
        {"enable", std::nullopt},
        {" 1", std::nullopt},
        {"true ", std::nullopt},
        {"10", std::nullopt},
        {"o n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseSwitch(c.text), c.want) << '"' << c.text << '"';
}

class SwitchSettingTest : public ::testing::Test {
protected:
    void TearDown() override { test_support::unsetEnv(kVariable); }
};

TEST_F(SwitchSettingTest, UnsetGivesTheDefaultSilently) {
    test_support::unsetEnv(kVariable);
    test_support::LogCapture log;
    EXPECT_FALSE(switchSetting(kVariable, false));
    EXPECT_TRUE(switchSetting(kVariable, true));
    EXPECT_TRUE(log.all().empty());
}

TEST_F(SwitchSettingTest, SwitchWordsDecideSilently) {
    for (const char* on : {"1", "true", "Yes", "ON"}) {
        test_support::setEnv(kVariable, on);
        test_support::LogCapture log;
        EXPECT_TRUE(switchSetting(kVariable, false)) << on;
        EXPECT_TRUE(log.all().empty()) << on;
    }
    for (const char* off : {"0", "false", "No", "OFF"}) {
        test_support::setEnv(kVariable, off);
        test_support::LogCapture log;
        EXPECT_FALSE(switchSetting(kVariable, true)) << off;
        EXPECT_TRUE(log.all().empty()) << off;
    }
}

TEST_F(SwitchSettingTest, AnyOtherValueIsWarnedAboutAndLeavesTheDefault) {
    for (const bool unset : {false, true}) {
        test_support::setEnv(kVariable, "maybe");
        test_support::LogCapture log;
        EXPECT_EQ(switchSetting(kVariable, unset), unset);
        EXPECT_EQ(log.all(), std::vector<std::string>{
                                 "WRN switch setting ignored: VANTREL_TEST_SWITCH=\"maybe\" is none of 1, true, yes, "
                                 "on, 0, false, no, off (any case) or empty"});
    }
}

}  // namespace
}  // namespace vantrel::logger
