// Parse on every system the program builds for: failures and their log
// lines, the symbol file of a fixture object, build ids and function symbols.
// A full disk, an input cut while mapped and FIFOs or devices as input are in
// parse_posix_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/elfparser/elfparser.h"
#include "internal/platform/mapped_file.h"
#include "test_support/temp_dir.h"
#include "unit/elfparser/elf_builder.h"
#include "unit/elfparser/fixture_objects.h"
#include "unit/elfparser/parse_support.h"

namespace vantrel::elfparser {
namespace {

using namespace parse_test;

TEST(Parse, FailuresLogOneLineAndWriteNothing) {
    test_support::TempDir tmp;
    const std::string out = tmp.at("out.txt");
    const std::string missing = tmp.at("missing.so");
    const std::string text = tmp.write("text.so", "not an object at all");
    std::filesystem::create_directories(tmp.at("dir.so"));

    struct Case {
        std::string path;
        std::string wantPrefix;     // whole line up to the error text
        std::string wantErrorText;  // empty: not checked
    };
    std::vector<Case> cases = {
        {missing, "WRN [vantrel-cli] elf file not found:" + missing, "NO-ERROR-TEXT"},
        {tmp.at("dir.so"), "ERR-or-WRN", ""},
        {text, "ERR [vantrel-cli] read elf file error, filePath: " + text + ", error: ", ""},
    };
    if (auto p = elf_test::fixtureObject("gcc-buildid-none")) {
        cases.push_back(
            {*p, "ERR [vantrel-cli] fail to read buildId, filePath:" + *p + ", error:", "no buildId section"});
    }
    if (auto p = elf_test::fixtureObject("gcc-stripped")) {
        cases.push_back({*p, "INF [vantrel-cli] fail to read symbols, ignore file. filePath: " + *p + ", error: ",
                         "no symbol section"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto run = runParse(c.path, out);
        EXPECT_FALSE(run.status.has_value());
        ASSERT_EQ(run.lines.size(), 1u);
        if (c.wantPrefix == "ERR-or-WRN") {
            EXPECT_EQ(run.lines[0].rfind("WRN [vantrel-cli] open elf file error, filePath:" + c.path + ", error:", 0),
                      0u)
                << run.lines[0];
        } else {
            EXPECT_EQ(run.lines[0].substr(0, c.wantPrefix.size()), c.wantPrefix) << run.lines[0];
            if (c.wantErrorText == "NO-ERROR-TEXT") {
                EXPECT_EQ(run.lines[0], c.wantPrefix + "\n");
            } else {
                EXPECT_EQ(run.lines[0], c.wantPrefix + run.status.error().message + "\n");
                if (!c.wantErrorText.empty()) {
                    EXPECT_EQ(run.status.error().message, c.wantErrorText);
                }
            }
        }
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    auto run = runParse(missing, out);
    EXPECT_TRUE(run.status.error().isNotExist());
}

TEST(Parse, ObjectWithoutDwarfFailsSilently) {
    auto p = elf_test::fixtureObject("gcc-nodebug");
    if (!p) GTEST_SKIP() << "gcc missing";
    test_support::TempDir tmp;
    auto run = runParse(*p, tmp.at("out.txt"));
    EXPECT_FALSE(run.status.has_value());
    EXPECT_TRUE(run.lines.empty());
    EXPECT_FALSE(std::filesystem::exists(tmp.at("out.txt")));
}

TEST(Parse, WritesTheSymbolFile) {
    auto p = elf_test::fixtureObject("gcc-buildid-16");
    if (!p) GTEST_SKIP() << "gcc missing";
    test_support::TempDir tmp;
    auto run = runParse(*p, tmp.at("out.txt"));
    ASSERT_TRUE(run.status.has_value()) << run.status.error().message;
    EXPECT_TRUE(run.lines.empty());
    const std::string text = tmp.read("out.txt");
    EXPECT_NE(text.find("SHA-1: 00112233445566778899aabbccddeeff\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\talpha_use\t"), std::string::npos) << text;
    EXPECT_NE(text.find("fixtures/elf/alpha.c:"), std::string::npos) << text;
}

TEST(Parse, BuildIdIsTheLastSixteenBytesOfTheNote) {
    struct Case {
        const char* variant;
        const char* want;
    };
    const Case cases[] = {
        {"gcc-buildid-8", "03000000474e55000102030405060708"},
        {"gcc-buildid-16", "00112233445566778899aabbccddeeff"},
        {"gcc-buildid-20", "0405060708090a0b0c0d0e0f10111213"},
    };
    for (const auto& c : cases) {
        auto p = elf_test::fixtureObject(c.variant);
        if (!p) continue;
        SCOPED_TRACE(c.variant);
        auto mapped = platform::MappedFile::open(*p);
        ASSERT_TRUE(mapped.has_value());
        auto file = ElfFile::parse(mapped->bytes());
        ASSERT_TRUE(file.has_value());
        parsedElf elf;
        ASSERT_TRUE(loadBuildId(*file, elf).has_value());
        EXPECT_EQ(elf.buildId, c.want);
    }
}

TEST(Parse, ShortOrUnreadableBuildIdSections) {
    const auto shortNote =
        elf_test::buildElf(true, false, 3, {{".note.gnu.build-id", 7, 0, std::vector<uint8_t>(15, 1)}});
    auto file = ElfFile::parse(shortNote);
    ASSERT_TRUE(file.has_value());
    parsedElf elf;
    EXPECT_TRUE(loadBuildId(*file, elf).has_value());
    EXPECT_EQ(elf.buildId, "");

    // A compressed note that cannot be inflated.
    const auto broken = elf_test::buildElf(
        true, false, 3, {{".note.gnu.build-id", 7, SHF_COMPRESSED, {9, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0,
                                                                    0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}}});
    file = ElfFile::parse(broken);
    ASSERT_TRUE(file.has_value());
    auto st = loadBuildId(*file, elf);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message.rfind("read buildId section failed, error:: ", 0), 0u) << st.error().message;
}

TEST(Parse, TakesFunctionSymbols) {
    std::vector<ElfSymbol> syms = {
        {"f_undef", 0x12, 0, 0, 0x10, 4},             // SHN_UNDEF: dropped
        {"f_abs", 0x02, 0, 0xfff1, 0x900, 4},         // SHN_ABS: taken
        {"f_zero", 0x12, 0, 3, 0x500, 0},             // zero size: taken
        {"f_ifunc", 0x1a, 0, 3, 0x600, 8},            // STT_GNU_IFUNC: dropped
        {"object", 0x11, 0, 3, 0x700, 8},             // STT_OBJECT: dropped
        {"f_local", 0x02, 0, 3, 0x500, 16},           // local, same start as f_zero
        {"f_wrap", 0x12, 0, 3, ~uint64_t{0} - 1, 4},  // end wraps
        {"f_local", 0x02, 0, 4, 0x100, 2},            // same name again
    };
    parsedElf elf;
    NameTable names;
    takeFunctions(syms, names, elf);
    EXPECT_EQ(names.size(), 4u);
    names.at("f_local") = "display";
    sortFunctions(names, elf);
    std::vector<std::string> order;
    for (const auto& f : elf.funcInfos) order.emplace_back(f.name);
    EXPECT_EQ(order, (std::vector<std::string>{"f_local", "f_zero", "f_local", "f_abs", "f_wrap"}));
    EXPECT_EQ(elf.funcInfos[1].endAddress, 0x500u);
    EXPECT_EQ(elf.funcInfos[2].endAddress, 0x510u);
    EXPECT_EQ(elf.funcInfos[4].endAddress, 2u);
    EXPECT_EQ(elf.funcInfos[0].demangledName, "display");
    EXPECT_EQ(elf.funcInfos[1].demangledName, "f_zero");
}

}  // namespace
}  // namespace vantrel::elfparser
