#include "internal/table/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>

#include "test_support/in_memory.h"

namespace vantrel::table {
namespace {

using test_support::renderTable;

TEST(Table, BordersHeadersAndNumberAlignment) {
    const std::string got = renderTable({"Release", "Create time"}, {{"2.0", "2024-01-01 10:00:00"}, {"1.0.0", "x"}});
    EXPECT_EQ(got,
              "+---------+---------------------+\n"
              "| RELEASE |     CREATE TIME     |\n"
              "+---------+---------------------+\n"
              "|     2.0 | 2024-01-01 10:00:00 |\n"
              "| 1.0.0   | x                   |\n"
              "+---------+---------------------+\n");
}

TEST(Table, OddSpareRoomGoesRight) {
    EXPECT_EQ(renderTable({"ab"}, {{"abcde"}}),
              "+-------+\n"
              "|  AB   |\n"
              "+-------+\n"
              "| abcde |\n"
              "+-------+\n");
}

TEST(Table, EmptyTableShowsHeaderOnly) {
    EXPECT_EQ(renderTable({"filepath", "status", "message", "mapping js file"}, {}),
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
        {"2.0", true},   {"-12", true},     {"1,234,567", true}, {"1,234.50", true}, {"  42 ", true},
        {"0", true},     {"1234567", true}, {"1.0.0", false},    {"12,34", false},   {"1234,567", false},
        {",123", false}, {"1.", false},     {".5", false},       {"-", false},       {"", false},
        {"1 2", false},  {"+1", false},     {"1,234,", false},   {"abc", false},     {"--1", false},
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
        {"\xe4\xb8\xad\xe6\x96\x87", 4},  // two CJK ideographs
        {"\xef\xbc\xa1", 2},              // fullwidth A
        {"e\xcc\x81", 1},                 // e + combining acute
        {"\x1b[31mred\x1b[0m", 3},        // colour sequences count nothing
        {"\x1b[1;38;5;208mx\x1b[0m", 1},
        {"a\xff", 2},  // an invalid byte counts one
    };
    for (const Case& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

TEST(Table, WideCharactersAndColoursPadByDisplayWidth) {
    const std::string cjk = "\xe4\xb8\xad\xe6\x96\x87";  // 4 columns
    const std::string red = "\x1b[31mok\x1b[0m";         // 2 columns
    EXPECT_EQ(renderTable({"n", "s"}, {{cjk, red}, {"abcde", "x"}}),
              "+-------+----+\n"
              "|   N   | S  |\n"
              "+-------+----+\n"
              "| " +
                  cjk + "  | " + red +
                  " |\n"
                  "| abcde | x  |\n"
                  "+-------+----+\n");
}

TEST(Table, HeaderUpperCaseLeavesColourSequencesAlone) {
    EXPECT_EQ(renderTable({"\x1b[1mname\x1b[0m"}, {}),
              "+------+\n"
              "| \x1b[1mNAME\x1b[0m |\n"
              "+------+\n"
              "+------+\n");
}

TEST(Table, WrapChoosesEvenLinesOverGreedy) {
    // Greedy filling gives 27/18/27 columns (cost 9 + 144); the even layout
    // 20/25/27 costs 100 + 25.
    const auto lines = WrapWords("aaaaaaaaa b cccccccc dddddd eeeeee fffffffffff gggggggggggg hhhhhhhhhh iii", 30);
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

// The plain least-raggedness programme, quadratic in the words: the
// reference the fast breaking must match line for line, ties included.
std::vector<std::string> plainWrap(const std::vector<std::string>& words, std::size_t limit) {
    std::vector<std::size_t> widths;
    for (const auto& w : words) {
        widths.push_back(w.size());
        limit = std::max(limit, w.size());
    }
    const std::size_t n = words.size();
    constexpr auto kInf = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> best(n + 1, kInf);
    std::vector<std::size_t> next(n + 1, n);
    best[n] = 0;
    for (std::size_t k = n; k-- > 0;) {
        std::size_t lineWidth = 0;
        for (std::size_t e = k; e < n; ++e) {
            lineWidth += widths[e] + (e > k ? 1 : 0);
            if (lineWidth > limit) break;
            const std::uint64_t spare = limit - lineWidth;
            const std::uint64_t cost = (e + 1 == n ? 0 : spare * spare) + best[e + 1];
            if (cost <= best[k]) {
                best[k] = cost;
                next[k] = e + 1;
            }
        }
    }
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < n; k = next[k]) {
        std::string line;
        for (std::size_t e = k; e < next[k]; ++e) line += (e > k ? " " : "") + words[e];
        lines.push_back(line);
    }
    return lines;
}

TEST(Table, WrapMatchesThePlainLeastRaggednessProgramme) {
    // Small limits and word lengths make many ties, where the choice of the
    // later break is easiest to get wrong.
    std::mt19937 rng(20261216);
    for (int round = 0; round < 20000; ++round) {
        const std::size_t limit = 1 + rng() % 12;
        const std::size_t count = 1 + rng() % 24;
        const std::size_t longest = 1 + rng() % (round % 3 == 0 ? 16 : 6);
        std::vector<std::string> words;
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            words.emplace_back(1 + rng() % longest, static_cast<char>('a' + i % 26));
            text += (i ? std::string(1 + rng() % 2, ' ') : "") + words.back();
        }
        ASSERT_EQ(WrapWords(text, limit), plainWrap(words, limit)) << "limit " << limit << ": " << text;
    }
}

TEST(Table, WrapWorkStaysNearLinearWhenOneWordRaisesTheLimit) {
    // Two words of 1 MB raise the limit so far that a line may hold half a
    // million short words: the plain programme would try each of them as the
    // end of every line (about 10^11 steps); this returns at once.
    const std::string huge(1 << 20, 'w');
    std::string text = huge;
    std::string shortWords;
    for (int i = 0; i < 600000; ++i) shortWords += " a";
    text += shortWords + " " + huge + shortWords;
    const auto lines = WrapWords(text, 30);
    std::size_t words = 0;
    for (const auto& line : lines) {
        EXPECT_LE(line.size(), huge.size());
        words += static_cast<std::size_t>(std::count(line.begin(), line.end(), ' ')) + 1;
    }
    EXPECT_EQ(words, 2u + 2u * 600000u);
}

TEST(Table, WrappedRowsTakeSeveralLinesAndColumnIsThirtyWide) {
    const std::string text = "The quick brown fox\njumps over the lazy dog and then keeps running far away";
    EXPECT_EQ(renderTable({"message", "code"}, {{text, "1,003"}, {"short", "x"}}),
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
    const std::string got = renderTable({"h"}, {{text}});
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
    const std::string got = renderTable({"filepath"}, {{path}});
    const std::string border = "+" + std::string(path.size() + 2, '-') + "+\n";
    EXPECT_EQ(got, border + "| " + std::string((path.size() - 8) / 2, ' ') + "FILEPATH" +
                       std::string(path.size() - 8 - (path.size() - 8) / 2, ' ') + " |\n" + border + "| " + path +
                       " |\n" + border);
}

TEST(Table, ShortCellLineBreaksBecomeBlanks) {
    EXPECT_EQ(renderTable({"a"}, {{"x\ny\r\nz"}}),
              "+-------+\n"
              "|   A   |\n"
              "+-------+\n"
              "| x y z |\n"
              "+-------+\n");
}

TEST(Table, OutsideCellsShowControlCharactersEscapedAndMeasureThem) {
    EXPECT_EQ(OutsideCell("a\x1b[2Jb\r\nc\x07"), "a\\x1b[2Jb c\\x07");
    EXPECT_EQ(renderTable({"n"}, {{OutsideCell("\x1b]52;c;eA==\x07")}}),
              "+--------------------+\n"
              "|         N          |\n"
              "+--------------------+\n"
              "| \\x1b]52;c;eA==\\x07 |\n"
              "+--------------------+\n");
    // Wrapped by the width of the escaped form: 12 words of 4 columns each,
    // six to a line of 29 columns.
    std::string words;
    for (int i = 0; i < 12; ++i) words += (i ? " " : "") + std::string("\x01");
    const std::string got = renderTable({"h"}, {{OutsideCell(words)}});
    EXPECT_EQ(got.find('\x01'), std::string::npos);
    EXPECT_NE(got.find("| \\x01 \\x01 \\x01 \\x01 \\x01 \\x01  |\n"), std::string::npos) << got;
}

// A right-to-left override takes no column and a stray byte one, raw; shown
// as escapes they take six and four, and the borders follow the escaped form.
TEST(Table, OutsideCellsMeasureEscapedBidiControlsAndInvalidBytes) {
    EXPECT_EQ(renderTable({"n"}, {{OutsideCell("a\xe2\x80\xae"
                                               "b\x9b"
                                               "c")}}),
              "+---------------+\n"
              "|       N       |\n"
              "+---------------+\n"
              "| a\\u202eb\\x9bc |\n"
              "+---------------+\n");
}

TEST(Table, PrintsLineByLineWhateverTheTableGrowsTo) {
    // One tall cell (many short words) beside one wide cell (one long word):
    // every line of the tall cell is padded to the wide one. Printed line by
    // line, no write is longer than one line of the table.
    std::string tall;
    for (int i = 0; i < 10000; ++i) tall += (i ? " " : "") + std::string("ab");
    const std::string wide(10000, 't');
    const std::vector<Row> rows = {{tall, wide}, {"1.0", "x"}};

    std::size_t longest = 0, total = 0, lines = 0;
    std::string first, last;
    Print({"Release", "Create time"}, rows, [&](std::string_view line) {
        longest = std::max(longest, line.size());
        total += line.size();
        ++lines;
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        if (lines == 1) first = line;
        last = line;
    });
    const std::size_t lineSize = 1 + (30 + 3) + (10000 + 3) + 1;  // "|", two cells, "\n"
    EXPECT_EQ(longest, lineSize);
    EXPECT_EQ(total, lines * lineSize);
    EXPECT_GT(lines, 1000u);
    EXPECT_EQ(first, last);  // the borders
    EXPECT_EQ(first, "+" + std::string(32, '-') + "+" + std::string(10002, '-') + "+\n");
    // Print and Render give the same bytes.
    std::string printed;
    Print({"Release", "Create time"}, rows, [&](std::string_view line) { printed += line; });
    EXPECT_EQ(printed, renderTable({"Release", "Create time"}, rows));
}

}  // namespace
}  // namespace vantrel::table
