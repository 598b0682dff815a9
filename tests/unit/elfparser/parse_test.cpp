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

// Checks Parse from end to end through runParse, comparing status, log lines and output file, and
// then its steps one at a time: loading the build id, taking and sorting functions, bounding
// inflation and keeping symbol names. Inputs are either compiled fixture objects, whose absence
// skips a test or a case, or ELF images built in memory to hit one edge exactly. The function
// steps have a fixed order: takeFunctions fills the name table, display names are put into it, and
// sortFunctions carries them into the sorted entries.
TEST(Parse, FailuresLogOneLineAndWriteNothing) {
    test_support::TempDir tmp;
    const std::string out = tmp.at("out.txt");
    const std::string missing = tmp.at("missing.so");
    const std::string text = tmp.write("text.so", "not an object at all");
    std::filesystem::create_directories(tmp.at("dir.so"));

    // Some values are markers and not log text: "ERR-or-WRN" in wantPrefix selects the check for a
    // path that cannot be opened as a file, and "NO-ERROR-TEXT" in wantErrorText means the line
    // ends right after the prefix.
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
        // Has to stop the test on a mismatch, because lines[0] is read below.
        ASSERT_EQ(run.lines.size(), 1u);
        if (c.wantPrefix == "ERR-or-WRN") {
            // rfind with position 0 is a prefix test. Only the open warning passes, and the error
            // text after it is left open.
            EXPECT_EQ(run.lines[0].rfind("WRN [vantrel-cli] open elf file error, filePath:" + c.path + ", error:", 0),
                      0u)
                << run.lines[0];
        } else {
            EXPECT_EQ(run.lines[0].substr(0, c.wantPrefix.size()), c.wantPrefix) << run.lines[0];
            if (c.wantErrorText == "NO-ERROR-TEXT") {
                EXPECT_EQ(run.lines[0], c.wantPrefix + "\n");
            } else {
                // The logged text and the returned error have to be the same message, so the
                // expected line is built from the status.
                EXPECT_EQ(run.lines[0], c.wantPrefix + run.status.error().message + "\n");
                if (!c.wantErrorText.empty()) {
                    EXPECT_EQ(run.status.error().message, c.wantErrorText);
                }
            }
        }
        // The cases share one output path, so a file left by one of them would also fail those
        // after it.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // The loop compares only texts; this run checks that a missing file can also be told from
    // other failures by the error's kind.
    auto run = runParse(missing, out);
    EXPECT_TRUE(run.status.error().isNotExist());
}

// Missing debug information is reported through the status alone: no line may appear in the
// capture, which runs at info level, and no output file may stay.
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
    // Only the end of the source path is matched, so the test does not depend on the folder the
    // fixtures were compiled in.
    EXPECT_NE(text.find("fixtures/elf/alpha.c:"), std::string::npos) << text;
}

// Parses each fixture twice, first with the default line budget and then with a very small one,
// and expects byte-identical symbol files and equal log lines.
TEST(Parse, SymbolFileIsTheSameWhenLineRecordsGoToScratchRuns) {
    test_support::TempDir tmp;
    size_t compared = 0;
    for (const auto& variant : elf_test::allVariants()) {
        auto p = elf_test::fixtureObject(variant);
        if (!p) continue;
        SCOPED_TRACE(variant);
        auto whole = runParse(*p, tmp.at("whole.txt"));
        if (!whole.status) continue;  // variants without DWARF or symbols
        testing::setLineBudget({3, 2});
        auto spilled = runParse(*p, tmp.at("runs.txt"));
        // Put back before the ASSERT below can leave the test, so the small budget does not reach
        // later tests.
        testing::setLineBudget({});
        ASSERT_TRUE(spilled.status.has_value()) << spilled.status.error().message;
        EXPECT_EQ(tmp.read("runs.txt"), tmp.read("whole.txt"));
        EXPECT_EQ(spilled.lines, whole.lines);
        ++compared;
    }
    // Only the two symbol files are in the output folder: the runs went elsewhere.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), compared > 0 ? 2 : 0);
}

TEST(Parse, BuildIdIsTheLastSixteenBytesOfTheNote) {
    struct Case {
        const char* variant;
        const char* want;
    };
    // A note is 12 bytes of header, the 4-byte name "GNU\0" and the id. With an 8-byte id the last
    // 16 bytes start 8 bytes into the note and so take in the type (03000000) and the name
    // (474e5500) before the id. With a 20-byte id the first four bytes, 00010203, fall off.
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
    // 15 bytes is one short of the 16 that the id takes. That is no error: loading succeeds and
    // the id stays empty.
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
    // Only the front of the message is compared, including its double colon; the reason that
    // follows is left open.
    EXPECT_EQ(st.error().message.rfind("read buildId section failed, error:: ", 0), 0u) << st.error().message;
}

// Feeds eight symbols through takeFunctions and sortFunctions. Five are kept: the type in the low
// four bits of the info byte must be 2 (function) and the section must not be undefined, while
// binding, size and an absolute section do not matter.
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
    takeFunctions(syms, &names, elf);
    // Five functions but four names: both f_local entries share one table entry, so the display
    // name set next reaches each of them.
    EXPECT_EQ(names.size(), 4u);
    names.at("f_local") = "display";
    sortFunctions(names, elf);
    std::vector<std::string> order;
    for (const auto& f : elf.funcInfos) order.emplace_back(f.name);
    // Sorted by start: 0x100, 0x500, 0x500, 0x900 and the wrapped one near the top. At 0x500 the
    // empty f_zero comes before f_local, which ends at 0x510.
    EXPECT_EQ(order, (std::vector<std::string>{"f_local", "f_zero", "f_local", "f_abs", "f_wrap"}));
    EXPECT_EQ(elf.funcInfos[1].endAddress, 0x500u);
    EXPECT_EQ(elf.funcInfos[2].endAddress, 0x510u);
    // The start is 2^64 - 2, and adding the size 4 wraps around to 2; the entry is kept and still
    // sorts by its start.
    EXPECT_EQ(elf.funcInfos[4].endAddress, 2u);
    EXPECT_EQ(elf.funcInfos[0].demangledName, "display");
    EXPECT_EQ(elf.funcInfos[1].demangledName, "f_zero");
}

// An object whose listed sections are marked compressed and all point at one
// zlib stream of `declared` zero bytes; a plain 8 KiB .text pads the file so
// that each section alone stays under the per-section limit.
std::vector<uint8_t> sharedStreamObject(const std::vector<std::string>& compressed, uint64_t declared) {
    const auto stream = elf_test::compressZlibSection(true, false, std::vector<uint8_t>(declared), declared);
    std::vector<elf_test::SectionSpec> sections = {{".text", 1, 0, std::vector<uint8_t>(8192, 0x90)},
                                                   {".note.gnu.build-id", 7, 0, std::vector<uint8_t>(32, 1)}};
    for (const auto& name : compressed) {
        elf_test::SectionSpec s{name, 1, SHF_COMPRESSED, stream};
        if (name == ".symtab") {
            s.type = SHT_SYMTAB;
            // buildElf puts a null section at index 0, so the section being added gets index
            // size() + 1 and the next one size() + 2. With .symtab listed first, it is section 3
            // and .strtab section 4.
            s.link = static_cast<uint32_t>(sections.size() + 2);  // the next one, .strtab
            s.entsize = 24;
        }
        sections.push_back(s);
    }
    auto image = elf_test::buildElf(true, false, 3, sections);
    // Every compressed section's header gets the offset of the first one.
    const uint64_t shoff = image[40] | uint64_t{image[41]} << 8 | uint64_t{image[42]} << 16;
    // Headers are 64 bytes each and hold the file offset at byte 24, so copying those 8 bytes
    // redirects a section. The sizes already agree, because every listed section was built from
    // the same stream.
    const size_t first = 3;  // null, .text, note, then the compressed ones
    for (size_t i = first + 1; i < first + compressed.size(); ++i) {
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(shoff + first * 64 + 24), 8,
                    image.begin() + static_cast<std::ptrdiff_t>(shoff + i * 64 + 24));
    }
    return image;
}

// .strtab has to stay directly behind .symtab, because sharedStreamObject links the symbol table
// to the section that follows it.
const std::vector<std::string> kJobSections = {".symtab",     ".strtab",    ".debug_info",     ".debug_abbrev",
                                               ".debug_line", ".debug_str", ".debug_line_str", ".debug_str_offsets"};

TEST(Parse, CompressedSectionsAreBoundedTogetherBeforeInflating) {
    constexpr uint64_t kDeclared = 512 << 10;
    struct Case {
        const char* name;
        std::vector<std::string> compressed;
        bool fits;
    };
    // Four sections of 512 KiB declare 2 MiB in both four-section cases, yet only the one with
    // sections the job reads is refused: the budget adds up what the job will inflate, not what
    // the file contains.
    const Case cases[] = {
        {"one section", {".debug_info"}, true},
        {"sections the job does not read", {".debug_ranges", ".debug_loc", ".comment", ".debug_frame"}, true},
        {"every section the job reads", kJobSections, false},
        {"only the debug sections", {".debug_info", ".debug_abbrev", ".debug_line", ".debug_str"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = sharedStreamObject(c.compressed, kDeclared);
        auto file = ElfFile::parse(image);
        ASSERT_TRUE(file.has_value()) << file.error().message;
        // Makes sure each section alone is within the limit, so that a refusal below can only come
        // from the sum.
        ASSERT_LE(kDeclared, file->inflateLimit());
        auto st = checkInflationBudget(*file);
        EXPECT_EQ(st.has_value(), c.fits);
        if (!c.fits) {
            EXPECT_NE(st.error().message.find("in total once inflated"), std::string::npos) << st.error().message;
            // Whatever still reads the file is bounded as well.
            bool failed = false;
            // The |= does not short-circuit, so every section is requested in turn, and at least
            // one request must be refused even though the caller ignored the budget check.
            for (const auto& name : c.compressed) failed |= !file->sectionData(*file->findSection(name)).has_value();
            EXPECT_TRUE(failed);
        }
    }
}

// The same kind of image as a file on disk: Parse itself has to run the budget check, report it as
// a read error in a single line and leave no output.
TEST(Parse, JobFailsBeforeInflatingSectionsThatShareOneStream) {
    test_support::TempDir tmp;
    const auto image = sharedStreamObject(kJobSections, 512 << 10);
    const std::string path = tmp.write("bomb.so", std::string(image.begin(), image.end()));
    auto run = runParse(path, tmp.at("out.txt"));
    ASSERT_FALSE(run.status.has_value());
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0], "ERR [vantrel-cli] read elf file error, filePath: " + path +
                                ", error: " + run.status.error().message + "\n");
    EXPECT_NE(run.status.error().message.find("in total once inflated"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(tmp.at("out.txt")));
}

// Symbol names are views into the inflated string table. keepSymbolNames copies them into store
// and points the views there, which lets the table be freed; when the copies would take more room
// than the table, the views and the table stay as they are.
TEST(Parse, InflatedSymbolTablesAreFreedOnceTheNamesAreTaken) {
    elf_test::Bytes strtab{false, {}};
    // Each string ends in a zero byte, so func_a starts at offset 1, obj_b at 8 and func_c at 14,
    // the name offsets used below.
    strtab.u8(0).str("func_a").str("obj_b").str("func_c");
    elf_test::Bytes symtab{false, {}};
    elf_test::putSymbol(symtab, true, 0, 0, 0, 0, 0);
    elf_test::putSymbol(symtab, true, 1, 0x12, 5, 0x1a00, 0x20);
    elf_test::putSymbol(symtab, true, 14, 0x12, 5, 0x1b00, 0x20);
    elf_test::putSymbol(symtab, true, 1, 0x02, 5, 0x1c00, 0x20);  // func_a again
    // Names at every offset of one long run: their copies would outgrow the table.
    elf_test::Bytes runs{false, {}};
    runs.u8(0).str(std::string(200, 'x'));
    elf_test::Bytes overlapping{false, {}};
    elf_test::putSymbol(overlapping, true, 0, 0, 0, 0, 0);
    // The name at offset off is 201 - off letters long, so copying all 200 would take 20100 bytes
    // against a table of 202.
    for (uint32_t off = 1; off <= 200; ++off) elf_test::putSymbol(overlapping, true, off, 0x12, 5, off, 1);

    struct Case {
        const char* name;
        elf_test::Bytes symtab, strtab;
        bool freed;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"distinct names", symtab, strtab, true, {"func_a", "func_c", "func_a"}},
        {"overlapping names", overlapping, runs, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = elf_test::buildElf(
            true, false, 3,
            {{".symtab", SHT_SYMTAB, SHF_COMPRESSED,
              elf_test::compressZlibSection(true, false, c.symtab.b, c.symtab.size()), 2, 24},
             {".strtab", 3, SHF_COMPRESSED, elf_test::compressZlibSection(true, false, c.strtab.b, c.strtab.size())}});
        auto file = ElfFile::parse(image);
        ASSERT_TRUE(file.has_value());
        auto syms = file->functionSymbols();
        ASSERT_TRUE(syms.has_value()) << syms.error().message;
        std::string store;
        keepSymbolNames(*file, *syms, store);
        // The symbol table is freed in both cases, since no name points into it; only the string
        // table depends on the names.
        EXPECT_FALSE(file->holdsInflated(*file->symbolTable()));
        EXPECT_EQ(file->holdsInflated(*file->symbolStrings()), !c.freed);
        if (!c.freed) {
            EXPECT_EQ(syms->size(), 200u);
            // Offset 200 is the last letter of the run. Reading it shows that the views still work
            // on the table that was kept.
            EXPECT_EQ((*syms)[199].name, "x");
            continue;
        }
        std::vector<std::string> got;
        for (const auto& sym : *syms) {
            got.emplace_back(sym.name);
            // Each name must now begin inside store; a view left on the freed table would dangle.
            EXPECT_TRUE(sym.name.data() >= store.data() && sym.name.data() < store.data() + store.size());
        }
        EXPECT_EQ(got, c.names);
        // 12 bytes: the second func_a reuses the first copy, and obj_b is not stored because no
        // symbol refers to it.
        EXPECT_EQ(store.size(), std::string("func_afunc_c").size());
    }
}

}  // namespace
}  // namespace vantrel::elfparser
