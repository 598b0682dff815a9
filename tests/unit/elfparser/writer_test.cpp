// The symbol writer on every system the program builds for: the file's
// bytes, the pairing of functions with line records, replacing an old file
// and failing to open one. Special files, permissions and running out of room
// are in writer_posix_test.cpp.
#include "internal/elfparser/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_support/temp_dir.h"
#include "unit/elfparser/writer_support.h"

namespace vantrel::elfparser {
namespace {

namespace fs = std::filesystem;
using namespace writer_test;

TEST(SymbolWriter, WorkedExampleByteForByte) {
    test_support::TempDir dir;
    Job job = workedExample();
    job.elf.funcInfos[1].demangledName = job.elf.funcInfos[1].name;  // no demangler
    EXPECT_EQ(writeFile(job, dir), kHeader +
                                       "1a00\t1a20\tplain_c_func\t??:0\tplain_c_func\n"
                                       "1a30\t1a40\t_Z3addii\t/src/a.cpp:10\t_Z3addii\n"
                                       "1a40\t1a54\t_Z3addii\t/src/a.cpp:12-13\t_Z3addii\n");
}

TEST(SymbolWriter, WorkedExampleWithDisplayNames) {
    EXPECT_EQ(body(workedExample()),
              "1a00\t1a20\tplain_c_func\t??:0\tplain_c_func\n"
              "1a30\t1a40\t_Z3addii\t/src/a.cpp:10\tadd(int, int)\n"
              "1a40\t1a54\t_Z3addii\t/src/a.cpp:12-13\tadd(int, int)\n");
}

// Each case gives functions as address, size and name, and records as address, path and line, then
// the rows expected without the file header. The cases are collected first and compared in one
// loop with EXPECT, so a failing case does not hide the ones after it.
TEST(SymbolWriter, PairingCases) {
    struct Case {
        const char* what;
        Job job;
        std::string want;
    };
    std::vector<Case> cases;
    {
        Job j;
        j.func(0x100, 0x10, "f1").func(0x120, 0x10, "f2");
        // f1 covers 0x100 to 0x110 and f2 covers 0x120 to 0x130, so the record at 0x114 falls in
        // the gap and gives no row. The row opened at 0x108 is expected to run on to 0x130. Each
        // line number equals its address, so 0x108 appears as 264.
        for (uint64_t a : {0x100, 0x108, 0x114, 0x120, 0x128}) j.line(a, "/s.c", static_cast<int32_t>(a));
        cases.push_back({"record between two functions", j,
                         "100\t108\tf1\t/s.c:256\tf1\n"
                         "108\t130\tf1\t/s.c:264\tf1\n"
                         "120\t128\tf2\t/s.c:288\tf2\n"
                         "128\t130\tf2\t/s.c:296\tf2\n"});
    }
    {
        Job j;
        j.func(0x100, 0x10, "a").func(0x100, 0x10, "b").func(0x200, 0x8, "c").func(0x200, 0x8, "d").func(0x200, 0, "e");
        j.line(0x100, "/s.c", 1).line(0x104, "/s.c", 2).line(0x300, "/s.c", 3);
        cases.push_back({"aliases with and without records", j,
                         "100\t104\ta\t/s.c:1\ta\n"
                         "104\t110\ta\t/s.c:2\ta\n"
                         "200\t208\tc\t??:0\tc\n"
                         "200\t208\td\t??:0\td\n"});
    }
    {
        Job j;
        j.func(0x100, 0, "zero_before").func(0x100, 0x10, "f").func(0x200, 0, "zero_after");
        j.line(0x100, "/s.c", 7).line(0x300, "/s.c", 8);
        // The last pending line ends at the last function taken, even a
        // zero-size one that got no line of its own.
        cases.push_back({"zero-size functions give no line", j, "100\t200\tf\t/s.c:7\tf\n"});
    }
    {
        Job j;
        // The function covers 0x101 to 0x111, so the record at 0x100 lies just before it and opens
        // no row. The first row therefore starts at 0x104, and the last ends at 0x111, the odd end
        // address of the function.
        j.func(0x101, 0x10, "thumb");
        j.line(0x100, "/t.c", 5).line(0x104, "/t.c", 6).line(0x10c, "/t.c", 7);
        cases.push_back({"thumb function starts one past its first record", j,
                         "104\t10c\tthumb\t/t.c:6\tthumb\n"
                         "10c\t111\tthumb\t/t.c:7\tthumb\n"});
    }
    {
        Job j;
        // outer ends at 0x120, so a start at 0x110 falls inside it and that function never
        // appears. The record at 0x118 lies in both ranges and goes to outer. Its row ends at the
        // next record, 0x130, and the record at 0x150 is past every function.
        j.func(0x100, 0x20, "outer").func(0x110, 0x20, "overlapping").func(0x130, 0x10, "next");
        j.line(0x100, "/s.c", 1).line(0x118, "/s.c", 2).line(0x130, "/s.c", 3).line(0x150, "/s.c", 4);
        cases.push_back({"a function starting inside the previous one is dropped", j,
                         "100\t118\touter\t/s.c:1\touter\n"
                         "118\t130\touter\t/s.c:2\touter\n"
                         "130\t140\tnext\t/s.c:3\tnext\n"});
    }
    {
        Job j;
        j.func(0x100, 0x10, "f").func(0x200, 0x10, "only").func(0x300, 0x10, "after_last_record");
        j.line(0x80, "/s.c", 1).line(0x104, "/s.c", 2).line(0x250, "/s.c", 3);
        cases.push_back({"pending line ended by a function-only line; functions after the last record dropped", j,
                         "104\t110\tf\t/s.c:2\tf\n"
                         "200\t210\tonly\t??:0\tonly\n"});
    }
    {
        Job j;
        j.func(0x100, 0x10, "", "").func(0x110, 0x10, "g");
        j.line(0x100, "", 12, 12).line(0x104, "/s.c", 12, 13).line(0x110, "/s.c", 0).line(0x118, "/s.c", -1);
        cases.push_back({"empty names and paths, line texts", j,
                         "100\t104\t\t??:12\n"
                         "104\t110\t\t/s.c:12-13\n"
                         "110\t118\tg\t/s.c:0\tg\n"
                         "118\t120\tg\t/s.c:-1\tg\n"});
    }
    {
        Job j;
        j.func(0x100, 0x10, "f");
        // The record for 0x108 is added first, yet the row for 0x100 must come first and end at
        // 0x108.
        j.line(0x108, "/b.c", 2).line(0x100, "/a.c", 1);  // out of order
        j.elf.lineInfos.push_back({0x10c, 99, 3, 3});     // file index without a file
        cases.push_back({"records sorted by address; unknown file index prints ??", j,
                         "100\t108\tf\t/a.c:1\tf\n"
                         "108\t10c\tf\t/b.c:2\tf\n"
                         "10c\t110\tf\t??:3\tf\n"});
    }
    {
        Job j;
        j.func(0x100, 0x10, "f");
        cases.push_back({"no line records", j, ""});
    }
    {
        Job j;
        j.line(0x100, "/s.c", 1);
        cases.push_back({"no functions", j, ""});
    }
    {
        Job j;
        // The addresses print as signed 64-bit hex: 0xfffffffffffffff0 is -0x10, the record four
        // bytes on is -c, and the function end at 0xfffffffffffffff8 is -8.
        j.func(0xfffffffffffffff0, 0x8, "high");
        j.line(0xfffffffffffffff0, "/h.c", 1).line(0xfffffffffffffff4, "/h.c", 2);
        cases.push_back({"addresses of 2^63 and above are negative", j,
                         "-10\t-c\thigh\t/h.c:1\thigh\n"
                         "-c\t-8\thigh\t/h.c:2\thigh\n"});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(body(c.job), c.want) << c.what;
        // A buffer smaller than every line takes the unbuffered path.
        EXPECT_EQ(body(c.job, 4), c.want) << c.what << " (tiny buffer)";
    }
}

TEST(SymbolWriter, FormatAddress) {
    // The values sit on both sides of the sign change. 0x8000000000000000 is its own negation in
    // 64 bits, so its digits stay the same behind the minus, while 0x8000000000000001 has the
    // magnitude 7fffffffffffffff.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},
        {0xa, "a"},
        {0x1a00, "1a00"},
        {0x7fffffffffffffff, "7fffffffffffffff"},
        {0x8000000000000000, "-8000000000000000"},
        {0x8000000000000001, "-7fffffffffffffff"},
        {0xffffffffffffffff, "-1"},
    };
    for (auto [v, want] : cases) {
        // The longest text is a minus and 16 hex digits, 17 characters in all. The return value
        // marks where the text ends, so there is no room for a terminating NUL and none is needed.
        char buf[17];
        EXPECT_EQ(std::string(buf, formatAddress(buf, v)), want);
    }
}

// Line numbers at every digit count and both ends of their range.
TEST(SymbolWriter, FormatLineNumbers) {
    // The smallest value is spelled as a subtraction because the literal 2147483648 does not fit
    // in a 32-bit int.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {10, "10"},
        {99, "99"},
        {100, "100"},
        {1009, "1009"},
        {-1, "-1"},
        {-100, "-100"},
        {123456789, "123456789"},
        {2147483647, "2147483647"},
        {-2147483647 - 1, "-2147483648"},
    };
    for (auto [v, want] : cases) {
        symbolLineWriter l{nullptr, 0x10, 0x20, "f", {}, "a.c", v, v};
        EXPECT_EQ(l.getLine(), std::string("10\t20\tf\ta.c:") + want);
        // The range suffix depends on the two numbers being different, not on their order: 7
        // becomes 7-5, and -1 becomes -1-5.
        l.endLineNo = 5;
        EXPECT_EQ(l.getLine(), std::string("10\t20\tf\ta.c:") + want + (v == 5 ? "" : "-5"));
    }
}

TEST(SymbolWriter, HeaderFields) {
    EXPECT_EQ(getDisplayFileType(0), "No file type");
    EXPECT_EQ(getDisplayFileType(1), "Relocatable file");
    EXPECT_EQ(getDisplayFileType(2), "Executable file");
    EXPECT_EQ(getDisplayFileType(3), "Shared object file");
    EXPECT_EQ(getDisplayFileType(4), "Core file");
    EXPECT_EQ(getDisplayFileType(5), "Reserved file type");
    EXPECT_EQ(getDisplayFileType(0xfe00), "Reserved file type");

    test_support::TempDir dir;
    Job job;
    job.elf.elfClass = 1;
    job.elf.fileType = 2;
    // A cleared build id leaves its label in the header with nothing after it. The job has no
    // functions either, so the file ends right after the File Type line.
    job.elf.buildId.clear();
    ElfParseOption option{"", "", dir.at("h.sym"), 0};
    writeSymbolFile(option, job.elf);
    EXPECT_EQ(dir.read("h.sym"),
              "Version: 2.0.0\nSource File: \nArch: \nFormat: ELFCLASS32\nSHA-1: \nFile Type: Executable file\n");
}

// The caller is told about written names every so many name bytes, and the
// file is the same with and without it.
TEST(SymbolWriter, NamePagesAreReleasedAsTheNamesAreWritten) {
    // Four names of this size reach the release threshold, so nine names cause two callbacks and
    // the last one stays below the next threshold.
    const std::size_t nameSize = kNameBytesBetweenReleases / 4;
    Job job;
    for (uint64_t i = 0; i < 9; ++i) {
        job.func(0x1000 * (i + 1), 0x10, std::string(nameSize, static_cast<char>('a' + i)));
        job.line(0x1000 * (i + 1), "a.c", static_cast<int32_t>(i + 1), static_cast<int32_t>(i + 1));
    }
    test_support::TempDir dir;
    ElfParseOption option = kOption;
    option.OutPath = dir.at("plain.sym");
    ASSERT_TRUE(writeSymbolFile(option, job.elf));
    int releases = 0;
    option.OutPath = dir.at("released.sym");
    ASSERT_TRUE(writeSymbolFile(option, job.elf, [&] { ++releases; }));
    EXPECT_EQ(releases, 2);  // after the 4th and the 8th name
    EXPECT_EQ(dir.read("released.sym"), dir.read("plain.sym"));
}

TEST(SymbolWriter, ReplacesExistingRegularFile) {
    LogCapture logs;
    test_support::TempDir dir;
    // The old content is long and of one letter, so a file that was not truncated on opening would
    // show a run of x after the new text. The search for eleven of them in a row detects that.
    dir.write("out.sym", std::string(5000, 'x'));
    Job job = workedExample();
    const std::string got = writeFile(job, dir);
    EXPECT_EQ(got.substr(0, kHeader.size()), kHeader);
    EXPECT_EQ(got.find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_EQ(logs.all(), std::vector<std::string>{"DBG file: " + dir.at("out.sym") +
                                                   " already exists, old one will be overwritten"});
}

TEST(SymbolWriter, OpenFailures) {
    LogCapture logs;
    test_support::TempDir dir;
    fs::create_directory(dir.at("adir"));
    ElfParseOption option = kOption;
    // The job fails: nothing was written, so nothing may be counted.
    option.OutPath = dir.at("adir");
    // The result holds no value when the file cannot be opened. A directory in the way gives only
    // the open error, without the message about overwriting an existing file.
    EXPECT_FALSE(writeSymbolFile(option, workedExample().elf).has_value());
    option.OutPath = dir.at("missing/out.sym");
    EXPECT_FALSE(writeSymbolFile(option, workedExample().elf).has_value());
    EXPECT_EQ(logs.all(),
              (std::vector<std::string>{
                  "ERR open symbol output file error:open " + dir.at("adir") + ": Is a directory",
                  "ERR open symbol output file error:open " + dir.at("missing/out.sym") + ": No such file or directory",
              }));
    // A failed open must leave the directory in place rather than remove it to make room.
    EXPECT_TRUE(fs::is_directory(dir.at("adir")));
}

TEST(SymbolWriter, LargeBodyMatchesAcrossBufferSizes) {
    Job j;
    std::string want;
    for (uint64_t i = 0; i < 3000; ++i) {
        // Functions are 0x40 bytes long and start 0x40 apart, so they touch without overlapping.
        // With one record at each start, every function gives exactly one row.
        const uint64_t start = 0x10000 + i * 0x40;
        j.func(start, 0x40, "_ZN4long" + std::to_string(i) + std::string(i % 300, 'n') + "Ev");
        j.line(start, "/src/file" + std::to_string(i % 7) + ".cpp", static_cast<int32_t>(i));
    }
    const std::string big = body(j);
    EXPECT_EQ(big, body(j, 4096));
    // The name padding runs from 0 to 299 letters, so some rows fit into 100 bytes and others do
    // not. This mixes buffered and unbuffered writes in one file, where a missed flush would put
    // rows out of order.
    EXPECT_EQ(big, body(j, 100));
    EXPECT_EQ(std::count(big.begin(), big.end(), '\n'), 3000);
}

}  // namespace
}  // namespace vantrel::elfparser
