#include "internal/table/table.h"

#include <gtest/gtest.h>

namespace vantrel::table {
namespace {

TEST(Table, BordersHeadersAndNumberAlignment) {
    const std::string got = Render({"Release", "Create time"}, {{"2.0", "2024-01-01 10:00:00"}, {"1.0.0", "x"}});
    EXPECT_EQ(got,
              "+---------+---------------------+\n"
              "| RELEASE |     CREATE TIME     |\n"
              "+---------+---------------------+\n"
              "|     2.0 | 2024-01-01 10:00:00 |\n"
              "| 1.0.0   | x                   |\n"
              "+---------+---------------------+\n");
}

TEST(Table, OddSpareRoomGoesRight) {
    EXPECT_EQ(Render({"ab"}, {{"abcde"}}),
              "+-------+\n"
              "|  AB   |\n"
              "+-------+\n"
              "| abcde |\n"
              "+-------+\n");
}

TEST(Table, EmptyTableShowsHeaderOnly) {
    EXPECT_EQ(Render({"filepath", "status", "message", "mapping js file"}, {}),
              "+----------+--------+---------+-----------------+\n"
              "| FILEPATH | STATUS | MESSAGE | MAPPING JS FILE |\n"
              "+----------+--------+---------+-----------------+\n"
              "+----------+--------+---------+-----------------+\n");
}

TEST(Table, NumberRecognition) {
    struct Case {
        const char* text;
        bool number;
    };
    const Case cases[] = {
        {"2.0", true},     {"-12", true},     {"1,234,567", true}, {"1,234.50", true}, {"  42 ", true},
        {"0", true},       {"1234567", true}, {"1.0.0", false},    {"12,34", false},   {"1234,567", false},
        {",123", false},   {"1.", false},     {".5", false},       {"-", false},       {"", false},
        {"1 2", false},    {"+1", false},     {"1,234,", false},   {"abc", false},     {"--1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsNumber(c.text), c.number) << c.text;
}

TEST(Table, DisplayWidthCountsColumns) {
    struct Case {
        const char* text;
        std::size_t width;
    };
    const Case cases[] = {
        {"abc", 3},
        {"\xe4\xb8\xad\xe6\x96\x87", 4},             // two CJK ideographs
        {"\xef\xbc\xa1", 2},                         // fullwidth A
        {"e\xcc\x81", 1},                            // e + combining acute
        {"\x1b[31mred\x1b[0m", 3},                   // colour sequences count nothing
        {"\x1b[1;38;5;208mx\x1b[0m", 1},
        {"a\xff", 2},                                // an invalid byte counts one
    };
    for (const Case& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

TEST(Table, WideCharactersAndColoursPadByDisplayWidth) {
    const std::string cjk = "\xe4\xb8\xad\xe6\x96\x87";  // 4 columns
    const std::string red = "\x1b[31mok\x1b[0m";         // 2 columns
    EXPECT_EQ(Render({"n", "s"}, {{cjk, red}, {"abcde", "x"}}),
              "+-------+----+\n"
              "|   N   | S  |\n"
              "+-------+----+\n"
              "| " + cjk + "  | " + red + " |\n"
              "| abcde | x  |\n"
              "+-------+----+\n");
}

TEST(Table, HeaderUpperCaseLeavesColourSequencesAlone) {
    EXPECT_EQ(Render({"\x1b[1mname\x1b[0m"}, {}),
              "+------+\n"
              "| \x1b[1mNAME\x1b[0m |\n"
              "+------+\n"
              "+------+\n");
}

TEST(Table, WrapChoosesEvenLinesOverGreedy) {
    // Greedy filling gives 27/18/27 columns (cost 9 + 144); the even layout
    // 20/25/27 costs 100 + 25.
    const auto lines =
        WrapWords("aaaaaaaaa b cccccccc dddddd eeeeee fffffffffff gggggggggggg hhhhhhhhhh iii", 30);
    const std::vector<std::string> want = {"aaaaaaaaa b cccccccc", "dddddd eeeeee fffffffffff",
                                           "gggggggggggg hhhhhhhhhh iii"};
    EXPECT_EQ(lines, want);
}

TEST(Table, WrapKeepsLongWordsWhole) {
    const std::string word(40, 'w');
    // The limit grows to the widest word; neighbours don't fit beside it.
    EXPECT_EQ(WrapWords("a " + word + " b", 30), (std::vector<std::string>{"a", word, "b"}));
    // ... but short words may share a line up to that width.
    EXPECT_EQ(WrapWords(word + " " + std::string(20, 'v') + " " + std::string(19, 'u'), 30),
              (std::vector<std::string>{word, std::string(20, 'v') + " " + std::string(19, 'u')}));
}

TEST(Table, WrappedRowsTakeSeveralLinesAndColumnIsThirtyWide) {
    const std::string text = "The quick brown fox\njumps over the lazy dog and then keeps running far away";
    EXPECT_EQ(Render({"message", "code"}, {{text, "1,003"}, {"short", "x"}}),
              "+--------------------------------+-------+\n"
              "|            MESSAGE             | CODE  |\n"
              "+--------------------------------+-------+\n"
              "| The quick brown fox jumps over | 1,003 |\n"
              "| the lazy dog and then keeps    |       |\n"
              "| running far away               |       |\n"
              "| short                          | x     |\n"
              "+--------------------------------+-------+\n");
}

TEST(Table, WrappedColumnIsAtLeastThirtyWide) {
    // 31 columns with a blank: wraps into two short lines, column stays 30.
    const std::string text = std::string(15, 'a') + " " + std::string(15, 'b');
    const std::string got = Render({"h"}, {{text}});
    EXPECT_EQ(got,
              "+--------------------------------+\n"
              "|               H                |\n"
              "+--------------------------------+\n"
              "| aaaaaaaaaaaaaaa                |\n"
              "| bbbbbbbbbbbbbbb                |\n"
              "+--------------------------------+\n");
}

TEST(Table, LongPathWithoutBlanksIsNotBroken) {
    const std::string path = "/very/long/path/to/some/build/output/dir/app.js.map";
    const std::string got = Render({"filepath"}, {{path}});
    const std::string border = "+" + std::string(path.size() + 2, '-') + "+\n";
    EXPECT_EQ(got, border + "| " + std::string((path.size() - 8) / 2, ' ') + "FILEPATH" +
                       std::string(path.size() - 8 - (path.size() - 8) / 2, ' ') + " |\n" + border + "| " + path +
                       " |\n" + border);
}

TEST(Table, ShortCellLineBreaksBecomeBlanks) {
    EXPECT_EQ(Render({"a"}, {{"x\ny\r\nz"}}),
              "+-------+\n"
              "|   A   |\n"
              "+-------+\n"
              "| x y z |\n"
              "+-------+\n");
}

}  // namespace
}  // namespace vantrel::table
