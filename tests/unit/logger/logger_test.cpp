#include "internal/logger/logger.h"

#include <gtest/gtest.h>

#include "test_support/env.h"

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace vantrel::logger {
namespace {

using platform::Error;

TEST(ConcatMessage, BlankOnlyBetweenTwoNonTextPieces) {
    struct Case {
        std::vector<Piece> pieces;
        std::string want;
    };
    const std::vector<Case> cases = {
        {{toPiece("fail to remove temp dir:"), toPiece("/tmp/x"), toPiece("error:"), toPiece(Error("boom"))},
         "fail to remove temp dir:/tmp/xerror:boom"},
        {{toPiece("task: "), toPiece("Upload"), toPiece(", retry count: "), toPiece(2)},
         "task: Upload, retry count: 2"},
        {{toPiece(1), toPiece(2)}, "1 2"},
        {{toPiece(3), toPiece(Error("e"))}, "3 e"},
        {{toPiece(true), toPiece(std::optional<Error>())}, "true <nil>"},
        {{toPiece("files: "), toPiece(std::vector<std::string>{"a", "b"})}, "files: [a b]"},
        {{toPiece("x"), toPiece(std::vector<std::string>{})}, "x[]"},
        {{toPiece(std::vector<int>{1}), toPiece(-5)}, "[1] -5"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(concatMessage(c.pieces), c.want);
}

TEST(LevelFromText, CaseInsensitiveWithInfoFallback) {
    EXPECT_EQ(levelFromText("debug"), Level::Debug);
    EXPECT_EQ(levelFromText("DEBUG"), Level::Debug);
    EXPECT_EQ(levelFromText("Debug"), Level::Debug);
    EXPECT_EQ(levelFromText("WARN"), Level::Warn);
    EXPECT_EQ(levelFromText("ERROR"), Level::Error);
    EXPECT_EQ(levelFromText("warning"), Level::Info);
    EXPECT_EQ(levelFromText(""), Level::Info);
    // Full Unicode lower-casing: the Kelvin sign is not a "k", but a dotted
    // capital letter lowers to something that is not ASCII either.
    EXPECT_EQ(levelFromText("ÉRROR"), Level::Info);
}

TEST(FormatLine, PlainAndColouredLayouts) {
    test_support::setEnv("TZ", "UTC");
    tzset();
    const std::time_t t = 1719829230;  // 2024-07-01T10:20:30Z
    EXPECT_EQ(formatLine(Level::Warn, t, "hello", false), "2024-07-01T10:20:30Z WRN [vantrel-cli] hello\n");
    EXPECT_EQ(formatLine(Level::Info, t, "m", true),
              "\x1b[90m2024-07-01T10:20:30Z\x1b[0m \x1b[32mINF\x1b[0m [vantrel-cli] m\n");
    EXPECT_EQ(formatLine(Level::Debug, t, "m", true), "\x1b[90m2024-07-01T10:20:30Z\x1b[0m DBG [vantrel-cli] m\n");
    EXPECT_EQ(formatLine(Level::Error, t, "m", true),
              "\x1b[90m2024-07-01T10:20:30Z\x1b[0m \x1b[31mERR\x1b[0m [vantrel-cli] m\n");
    // A message holding outside text stays one line without raw control
    // characters (a module name from a project file, say): a forged second
    // line, an OSC 52 clipboard write and a C1 CSI come out visible. The
    // logger's own colours are untouched.
    EXPECT_EQ(formatLine(Level::Info, t,
                         "module: a\n2024 ERR forged\r\x1b]52;c;eA==\x07 \xc2\x9b"
                         "2J\tend",
                         true),
              "\x1b[90m2024-07-01T10:20:30Z\x1b[0m \x1b[32mINF\x1b[0m [vantrel-cli] "
              "module: a\\x0a2024 ERR forged\\x0d\\x1b]52;c;eA==\\x07 \\u009b2J\tend\n");
    // A raw 8-bit CSI (not UTF-8 at all) and a right-to-left override in a
    // file name come out visible too.
    EXPECT_EQ(formatLine(Level::Warn, t,
                         "file: a\x9b"
                         "2J\xe2\x80\xaelpm.so",
                         false),
              "2024-07-01T10:20:30Z WRN [vantrel-cli] file: a\\x9b2J\\u202elpm.so\n");

    test_support::setEnv("TZ", "Asia/Shanghai");
    tzset();
    EXPECT_EQ(rfc3339Local(t), "2024-07-01T18:20:30+08:00");
    test_support::setEnv("TZ", "America/St_Johns");
    tzset();
    EXPECT_EQ(rfc3339Local(t), "2024-07-01T07:50:30-02:30");
    test_support::unsetEnv("TZ");
    tzset();
}

TEST(Logger, NothingBeforeInitAndFirstInitWins) {
    testing::reset();
    Info("dropped");  // no logger yet: nothing happens
    InitLog("error");
    InitLog("debug");  // ignored
    EXPECT_FALSE(enabled(Level::Warn));
    EXPECT_TRUE(enabled(Level::Error));

    std::vector<std::string> lines;
    testing::capture(Level::Info, false, [&](std::string_view l) { lines.emplace_back(l); });
    Debug("hidden");
    Warn("shown ", 7);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\S+ WRN \[vantrel-cli\] shown 7\n)"))) << lines[0];
    testing::reset();
}

}  // namespace
}  // namespace vantrel::logger
