#include "internal/logger/status_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "test_support/env.h"
#include "test_support/screen.h"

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
    // Drawn from the start of the row, the rest of the screen erased, the
    // cursor back at the start.
    const auto drawn = [](const std::string& text) { return "\r\x1b[90m" + text + "\x1b[0m\x1b[J\r"; };
    const std::string erased = "\r\x1b[J";
    {
        StatusLine line(true);
        ASSERT_TRUE(line.active());
        line.set("abc");
        EXPECT_EQ(bytes_, drawn("abc"));
        bytes_.clear();
        Info("hello");
        // Erased, the line written, the status drawn again.
        EXPECT_EQ(bytes_.substr(0, erased.size()), erased);
        EXPECT_NE(bytes_.find("hello"), std::string::npos);
        ASSERT_GT(bytes_.size(), drawn("abc").size());
        EXPECT_EQ(bytes_.substr(bytes_.size() - drawn("abc").size()), drawn("abc"));
        bytes_.clear();
        // A shorter text leaves nothing of the longer one.
        line.set("abcdef");
        line.set("x");
        EXPECT_EQ(bytes_, drawn("abcdef") + drawn("x"));
        EXPECT_EQ(test_support::screenLines(bytes_), std::vector<std::string>{"x"});
        bytes_.clear();
        // Cut to the width less one column.
        line.set(std::string(40, 'y'));
        EXPECT_EQ(bytes_, drawn(std::string(11, 'y')));
        bytes_.clear();
    }
    EXPECT_EQ(bytes_, erased);
    bytes_.clear();
    // With no line active, writes go out alone.
    Info("later");
    EXPECT_EQ(bytes_.front(), '<');
    EXPECT_EQ(bytes_.back(), '>');
}

// A terminal narrowed from 120 to 24 columns while a long line is up: what
// stays on the screen reads as the log alone, whether the terminal wraps
// its rows anew (the line then spans five rows) or cuts them.
TEST_F(StatusLineTest, ANarrowedTerminalKeepsNoPieceOfTheLine) {
    using Resize = test_support::Screen::Resize;
    for (const Resize how : {Resize::Reflow, Resize::Cut}) {
        test_support::Screen screen(120);
        test_support::Screen logAlone(120);
        const auto toScreen = [&screen](std::string_view b) { screen.write(b); };
        testing::setStatusOutput(toScreen, 120);
        testing::capture(Level::Info, false, [&](std::string_view l) {
            screen.write(l);
            logAlone.write(l);
        });
        {
            StatusLine line(true);
            Info("before");
            line.set("uploading: " + std::string(89, '#'));
            ASSERT_THAT(screen.rows().back(), ::testing::StartsWith("uploading: ###"));
            screen.resize(24, how);
            logAlone.resize(24, how);
            testing::setStatusOutput(toScreen, 24);
            Info("after");
            line.set("uploading: done");
        }
        EXPECT_EQ(screen.rows(), logAlone.rows()) << (how == Resize::Reflow ? "wrapped anew" : "cut");
    }
}

// The width is read at every redraw: the same text is drawn again, cut to
// fit, once the terminal is narrower.
TEST_F(StatusLineTest, TheSameTextIsDrawnAgainToANewWidth) {
    StatusLine line(true);
    line.set("abcdefghij");
    bytes_.clear();
    line.set("abcdefghij");
    EXPECT_EQ(bytes_, "");
    testing::setStatusOutput([this](std::string_view b) { bytes_ += b; }, 6);
    line.set("abcdefghij");
    EXPECT_EQ(bytes_, "\r\x1b[90mabcde\x1b[0m\x1b[J\r");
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
