#include "internal/cli/values.h"

#include <gtest/gtest.h>

#include "internal/cli/text.h"

namespace vantrel::cli {
namespace {

TEST(ParseBoolValue, AcceptsTheTwelveSpellingsOnly) {
    for (const char* s : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(parseBoolValue(s), true) << s;
    for (const char* s : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(parseBoolValue(s), false) << s;
    for (const char* s : {"", "yes", "tRUE", "2", " true"}) {
        auto r = parseBoolValue(s);
        ASSERT_FALSE(r.has_value()) << s;
        EXPECT_EQ(r.error().message, "strconv.ParseBool: parsing " + quote(s) + ": invalid syntax");
    }
}

TEST(ParseIntValue, PrefixesUnderscoresAndLimits) {
    struct Case {
        const char* in;
        std::int64_t want;
    };
    for (const Case& c : std::vector<Case>{{"0", 0},
                                           {"4096", 4096},
                                           {"-3", -3},
                                           {"+7", 7},
                                           {"0x1F", 31},
                                           {"0o17", 15},
                                           {"017", 15},
                                           {"0b101", 5},
                                           {"1_000", 1000},
                                           {"0x_ff", 255},
                                           {"9223372036854775807", INT64_MAX},
                                           {"-9223372036854775808", INT64_MIN}}) {
        auto r = parseIntValue(c.in);
        ASSERT_TRUE(r.has_value()) << c.in << ": " << r.error().message;
        EXPECT_EQ(*r, c.want) << c.in;
    }
    for (const char* s : {"", "x", "-", "08", "1_", "_1", "1__0", "1.5", "0x", " 1", "12a"}) {
        auto r = parseIntValue(s);
        ASSERT_FALSE(r.has_value()) << s;
        EXPECT_EQ(r.error().message, "strconv.ParseInt: parsing " + quote(s) + ": invalid syntax");
    }
    for (const char* s : {"9223372036854775808", "-9223372036854775809", "99999999999999999999999"}) {
        auto r = parseIntValue(s);
        ASSERT_FALSE(r.has_value()) << s;
        EXPECT_EQ(r.error().message, "strconv.ParseInt: parsing " + quote(s) + ": value out of range");
    }
}

TEST(ParseCsvRecord, FieldsQuotesAndErrors) {
    using V = std::vector<std::string>;
    struct Case {
        const char* in;
        V want;
    };
    for (const Case& c : std::vector<Case>{{"", V{}},
                                           {"a", V{"a"}},
                                           {"a,b", V{"a", "b"}},
                                           {"a,,b,", V{"a", "", "b", ""}},
                                           {" a , b", V{" a ", " b"}},
                                           {"\"a,b\",c", V{"a,b", "c"}},
                                           {"\"say \"\"hi\"\"\"", V{"say \"hi\""}},
                                           {"a,b\nc,d", V{"a", "b"}},
                                           {"\n\nx", V{"x"}},
                                           {"a\r\n", V{"a"}},
                                           {"a\r", V{"a"}},
                                           {"\"x\ny\",z", V{"x\ny", "z"}}}) {
        auto r = parseCsvRecord(c.in);
        ASSERT_TRUE(r.has_value()) << quote(c.in) << ": " << r.error().message;
        EXPECT_EQ(*r, c.want) << quote(c.in);
    }
    struct Bad {
        const char* in;
        const char* want;
    };
    for (const Bad& c : std::vector<Bad>{
             {"a\"b", "parse error on line 1, column 2: bare \" in non-quoted-field"},
             {"x,a\"b", "parse error on line 1, column 4: bare \" in non-quoted-field"},
             {"\"abc", "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
             {"\"a\"b", "parse error on line 1, column 3: extraneous or missing \" in quoted-field"},
             {"\"a\nb", "record on line 1; parse error on line 2, column 2: extraneous or missing \" in quoted-field"},
             {"\n", "EOF"}}) {
        auto r = parseCsvRecord(c.in);
        ASSERT_FALSE(r.has_value()) << quote(c.in);
        EXPECT_EQ(r.error().message, c.want) << quote(c.in);
    }
}

TEST(Quote, EscapesLikeTheErrorTextsNeed) {
    struct Case {
        std::string in;
        std::string want;
    };
    for (const Case& c : std::vector<Case>{{"abc", "\"abc\""},
                                           {"", "\"\""},
                                           {"a\"b\\c", "\"a\\\"b\\\\c\""},
                                           {"\t\n\r\a\b\f\v", "\"\\t\\n\\r\\a\\b\\f\\v\""},
                                           {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
                                           {"\xff", "\"\\xff\""},
                                           {"h\xc3\xa9llo \xe4\xb8\xad", "\"h\xc3\xa9llo \xe4\xb8\xad\""},
                                           {"\xc2\xad", "\"\\u00ad\""},
                                           {"'", "\"'\""}}) {
        EXPECT_EQ(quote(c.in), c.want) << c.in;
    }
    EXPECT_EQ(quoteRune('x'), "'x'");
    EXPECT_EQ(quoteRune('\''), "'\\''");
    EXPECT_EQ(quoteRune(1), "'\\x01'");
    EXPECT_EQ(backquoteList({"nosuch"}), "[`nosuch`]");
    EXPECT_EQ(backquoteList({"a`b", "c d", "\t"}), "[\"a`b\" `c d` `\t`]");
    EXPECT_EQ(backquoteList({}), "[]");
}

TEST(EditDistance, CountsEditsIgnoringCaseWhenAsked) {
    EXPECT_EQ(editDistance("relase", "release", CaseMatch::IgnoreCase), 1u);
    EXPECT_EQ(editDistance("RELEASE", "release", CaseMatch::IgnoreCase), 0u);
    EXPECT_EQ(editDistance("RELEASE", "release", CaseMatch::Exact), 7u);
    EXPECT_EQ(editDistance("", "init", CaseMatch::IgnoreCase), 4u);
    EXPECT_EQ(editDistance("kitten", "sitting", CaseMatch::Exact), 3u);
}

TEST(TrimTrailingSpace, RemovesAsciiAndUnicodeSpaces) {
    EXPECT_EQ(trimTrailingSpace("a b \t\n"), "a b");
    EXPECT_EQ(trimTrailingSpace("x\xc2\xa0\xe3\x80\x80"), "x");
    EXPECT_EQ(trimTrailingSpace("  "), "");
    EXPECT_EQ(trimTrailingSpace("\xff "), "\xff");
}

}  // namespace
}  // namespace vantrel::cli
