// POSIX only: readelf runs as a child process.
// The symbol job reads only function symbols: the shortcut must give exactly
// the defined FUNC entries of the object's symbol table (.symtab), in table
// order, as binutils' readelf lists them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "internal/elfparser/elf_file.h"
#include "internal/platform/mapped_file.h"
#include "unit/elfparser/fixture_objects.h"

namespace vantrel::elfparser {
namespace {

// Binding and section numbers that readelf prints by name.
constexpr unsigned kBindGnuUnique = 10;
constexpr uint16_t kSectionAbsolute = 0xfff1;
constexpr uint16_t kSectionCommon = 0xfff2;

// One symbol as readelf prints it.
struct ListedSymbol {
    std::string name;
    uint64_t value = 0;
    uint64_t size = 0;
    std::string bind;
    std::string visibility;
    std::string ndx;

    bool operator==(const ListedSymbol&) const = default;
};

void PrintTo(const ListedSymbol& s, std::ostream* os) {
    *os << s.name << " value=0x" << std::hex << s.value << std::dec << " size=" << s.size << " " << s.bind << " "
        << s.visibility << " ndx=" << s.ndx;
}

uint64_t parseNumber(const std::string& text, int base) {
    if (text.starts_with("0x")) return std::stoull(text.substr(2), nullptr, 16);
    return std::stoull(text, nullptr, base);
}

// The FUNC rows of the '.symtab' table of `readelf -sW` whose section is not
// UND; `found` tells whether the table was there at all. Rows look like
//   "  7: 0000000000001190    37 FUNC    GLOBAL DEFAULT   10 _ZN7fixture8beta_runEi"
// with machine notes such as "[VARIANT_PCS]" after the visibility on some targets.
testing::AssertionResult listedFunctions(const std::string& readelfOut, std::vector<ListedSymbol>& out, bool& found) {
    out.clear();
    found = false;
    std::istringstream lines(readelfOut);
    bool inSymtab = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Symbol table '")) {
            inSymtab = line.starts_with("Symbol table '.symtab'");
            found = found || inSymtab;
            continue;
        }
        if (!inSymtab) continue;
        std::istringstream row(line);
        std::string num, value, size, type, bind, vis, ndx;
        if (!(row >> num) || !num.ends_with(':')) continue;  // column heads, blank lines
        if (!(row >> value >> size >> type >> bind >> vis >> ndx)) {
            return testing::AssertionFailure() << "unreadable readelf row: " << line;
        }
        while (ndx.starts_with('[')) {  // machine note, possibly several words
            while (!ndx.ends_with(']') && (row >> ndx)) {
            }
            if (!(row >> ndx)) return testing::AssertionFailure() << "unreadable readelf row: " << line;
        }
        std::string name;
        std::getline(row >> std::ws, name);
        if (type != "FUNC" || ndx == "UND") continue;
        out.push_back({name, parseNumber(value, 16), parseNumber(size, 10), bind, vis, ndx});
    }
    return testing::AssertionSuccess();
}

// The parser's symbol in readelf's words.
ListedSymbol asListed(const ElfSymbol& s) {
    static const char* const kBinds[] = {"LOCAL", "GLOBAL", "WEAK"};
    static const char* const kVisibilities[] = {"DEFAULT", "INTERNAL", "HIDDEN", "PROTECTED"};
    const unsigned bind = s.info >> 4;
    ListedSymbol l;
    l.name = std::string(s.name);
    l.value = s.value;
    l.size = s.size;
    l.bind = bind < 3 ? kBinds[bind] : bind == kBindGnuUnique ? "UNIQUE" : "<bind " + std::to_string(bind) + ">";
    l.visibility = kVisibilities[s.other & 3];
    l.ndx = s.shndx == kSectionAbsolute ? "ABS" : s.shndx == kSectionCommon ? "COM" : std::to_string(s.shndx);
    return l;
}

class FunctionSymbols : public ::testing::TestWithParam<std::string> {};

TEST_P(FunctionSymbols, EqualReadelfsDefinedFunctions) {
    const std::string readelf = elf_test::findTool("readelf");
    if (readelf.empty()) GTEST_SKIP() << "readelf not installed";
    auto path = elf_test::fixtureObject(GetParam());
    if (!path) GTEST_SKIP() << GetParam() << ": toolchain piece missing";

    int exitCode = -1;
    const std::string listing = elf_test::runTool(readelf, {"-sW", *path}, &exitCode);
    ASSERT_EQ(exitCode, 0) << listing;
    std::vector<ListedSymbol> want;
    bool hasSymtab = false;
    ASSERT_TRUE(listedFunctions(listing, want, hasSymtab));

    auto mapped = platform::MappedFile::open(*path);
    ASSERT_TRUE(mapped.has_value());
    auto elf = ElfFile::parse(mapped->bytes());
    ASSERT_TRUE(elf.has_value()) << elf.error().message;
    auto funcs = elf->functionSymbols();
    if (!hasSymtab) {
        EXPECT_FALSE(funcs.has_value());
        return;
    }
    ASSERT_TRUE(funcs.has_value()) << funcs.error().message;
    ASSERT_FALSE(want.empty()) << listing;
    std::vector<ListedSymbol> got;
    for (const ElfSymbol& s : *funcs) {
        EXPECT_EQ(s.info & 0xf, STT_FUNC) << s.name;
        got.push_back(asListed(s));
    }
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Variants, FunctionSymbols, ::testing::ValuesIn(elf_test::allVariants()),
                         [](const auto& test) { return elf_test::variantTestName(test.param); });

}  // namespace
}  // namespace vantrel::elfparser
