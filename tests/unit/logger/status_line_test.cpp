#include "internal/logger/status_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "test_support/env.h"

namespace vantrel::logger {
namespace {

// Everything the status line and the logger write, in order, as one text.
class StatusLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The line is grey unless NO_COLOR says otherwise.
        if (const char* v = std::getenv("NO_COLOR")) savedNoColor_ = v;
        test_support::unsetEnv("NO_COLOR");
        testing::setStatusOutput([this](std::string_view b) { bytes_ += b; }, kColumns);
        testing::capture(Level::Info, false,
                         [this](std::string_view line) { bytes_ += "<" + std::string(line) + ">"; });
    }
    void TearDown() override {
        testing::setStatusOutput(nullptr, 0);
        testing::reset();
        if (savedNoColor_) test_support::setEnv("NO_COLOR", savedNoColor_->c_str());
    }
    std::optional<std::string> savedNoColor_;
    static constexpr int kColumns = 12;
    std::string bytes_;
};

TEST_F(StatusLineTest, ErasedBeforeEveryWriteAndAtTheEnd) {
    {
        StatusLine line(true);
        ASSERT_TRUE(line.active());
        line.set("abc");
        EXPECT_EQ(bytes_, "\r\x1b[90mabc\x1b[0m");
        bytes_.clear();
        Info("hello");
        // Erased, the line written, the status drawn again.
        EXPECT_EQ(bytes_.substr(0, 5), "\r   \r");
        EXPECT_NE(bytes_.find("hello"), std::string::npos);
        const std::string drawn = "\r\x1b[90mabc\x1b[0m";
        ASSERT_GT(bytes_.size(), drawn.size());
        EXPECT_EQ(bytes_.substr(bytes_.size() - drawn.size()), drawn);
        bytes_.clear();
        // A shorter text blanks out the rest of the longer one.
        line.set("abcdef");
        line.set("x");
        EXPECT_EQ(bytes_, "\r\x1b[90mabcdef\x1b[0m\r\x1b[90mx\x1b[0m     \b\b\b\b\b");
        bytes_.clear();
        // Cut to the width less one column.
        line.set(std::string(40, 'y'));
        EXPECT_EQ(bytes_, "\r\x1b[90m" + std::string(11, 'y') + "\x1b[0m");
        bytes_.clear();
    }
    EXPECT_EQ(bytes_, "\r" + std::string(11, ' ') + "\r");
    bytes_.clear();
    // With no line active, writes go out alone.
    Info("later");
    EXPECT_EQ(bytes_.front(), '<');
    EXPECT_EQ(bytes_.back(), '>');
}

TEST_F(StatusLineTest, OffMeansNothingIsDrawn) {
    StatusLine line(false);
    EXPECT_FALSE(line.active());
    line.set("abc");
    Info("hello");
    EXPECT_EQ(bytes_.find('\r'), std::string::npos);
}

TEST(HumanUnits, BytesAndDurations) {
    EXPECT_EQ(humanBytes(0), "0 B");
    EXPECT_EQ(humanBytes(1023), "1023 B");
    EXPECT_EQ(humanBytes(1536), "1.50 KiB");
    EXPECT_EQ(humanBytes(12LL * 1024 * 1024), "12.0 MiB");
    EXPECT_EQ(humanBytes(3LL * 1024 * 1024 * 1024 / 2), "1.50 GiB");
    EXPECT_EQ(humanDuration(45), "45s");
    EXPECT_EQ(humanDuration(187), "3m07s");
    EXPECT_EQ(humanDuration(3720), "1h02m");
    EXPECT_EQ(humanDuration(-3), "0s");
}

}  // namespace
}  // namespace vantrel::logger
