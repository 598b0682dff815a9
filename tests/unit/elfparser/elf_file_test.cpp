/*
 * Tests the ELF reader on images assembled in memory and, at the end, on damaged copies of real
 * fixture objects. Most tests describe sections, turn them into an image with buildElf, parse it
 * and then read symbols or section data. Parsing and reading are separate steps with separate
 * errors: a broken header fails the parse, while bad section contents show up only when that
 * section is read. Several tests therefore require a successful parse before they expect a
 * failure.
 */
#include <gtest/gtest.h>

#include <random>

#include "internal/elfparser/elf_file.h"
#include "internal/elfparser/fuzz_entry.h"
#include "internal/platform/mapped_file.h"
#include "unit/elfparser/elf_builder.h"
#include "unit/elfparser/fixture_objects.h"

namespace vantrel::elfparser {
namespace {

using elf_test::Bytes;
using elf_test::SectionSpec;

// .symtab (index 1) and .strtab (index 2) with three symbols.
std::vector<SectionSpec> symbolSections(bool is64, bool big) {
    Bytes strtab{big, {}};
    // The leading zero byte puts "func_a" at offset 1 and "obj_b" at 8, the name offsets used in
    // the entries below.
    strtab.u8(0).str("func_a").str("obj_b");
    Bytes symtab{big, {}};
    // The null entry that opens every symbol table. symbols() leaves it out, so the four entries
    // stored here are read back as three.
    elf_test::putSymbol(symtab, is64, 0, 0, 0, 0, 0);
    elf_test::putSymbol(symtab, is64, 1, 0x12, 5, 0x1a00, 0x20);
    elf_test::putSymbol(symtab, is64, 8, 0x11, 6, 0x3000, 8);
    elf_test::putSymbol(symtab, is64, 999, 0x02, 0xfff1, 0x40, 0);  // name out of range
    // The link value 2 names .strtab by its section index, so callers must keep these two sections
    // first and append others after them.
    return {
        {".symtab", SHT_SYMTAB, 0, symtab.b, 2, is64 ? 24u : 16u},
        {".strtab", 3, 0, strtab.b, 0, 0},
    };
}

TEST(ElfFile, ReadsEveryClassAndByteOrder) {
    for (bool is64 : {false, true}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(is64 ? "64" : "32") + (big ? " big" : " little"));
            auto sections = symbolSections(is64, big);
            // Becomes section 3, after the null section and the two symbol sections.
            sections.push_back({".note.gnu.build-id", 7, 0, std::vector<uint8_t>(20, 0xab)});
            const auto image = elf_test::buildElf(is64, big, 3, sections);
            auto elf = ElfFile::parse(image);
            ASSERT_TRUE(elf.has_value()) << elf.error().message;
            EXPECT_EQ(elf->elfClass(), is64 ? 2 : 1);
            EXPECT_EQ(elf->bigEndian(), big);
            EXPECT_EQ(elf->type(), 3);
            // The null section, the three given here and the .shstrtab that buildElf adds.
            ASSERT_EQ(elf->sections().size(), 5u);
            EXPECT_EQ(elf->sections()[3].name, ".note.gnu.build-id");
            EXPECT_EQ(elf->sections()[4].name, ".shstrtab");
            ASSERT_NE(elf->findSection(".note.gnu.build-id"), nullptr);
            auto syms = elf->symbols();
            ASSERT_TRUE(syms.has_value()) << syms.error().message;
            ASSERT_EQ(syms->size(), 3u);
            EXPECT_EQ((*syms)[0].name, "func_a");
            EXPECT_EQ((*syms)[0].info, 0x12);
            EXPECT_EQ((*syms)[0].shndx, 5);
            EXPECT_EQ((*syms)[0].value, 0x1a00u);
            EXPECT_EQ((*syms)[0].size, 0x20u);
            EXPECT_EQ((*syms)[1].name, "obj_b");
            // A name offset outside the string table gives an empty name; the entry is kept and
            // the read as a whole does not fail.
            EXPECT_EQ((*syms)[2].name, "");
            EXPECT_EQ((*syms)[2].shndx, 0xfff1);
        }
    }
}

// Function names of many megabytes: the caller is told about the symbol and
// string tables every 8 MiB of names, with ranges inside them, and the
// entries are the same as without it (objects and undefined entries skipped
// in both the counting and the reading).
TEST(ElfFile, FunctionSymbolsLetGoOfTheTablesAsTheyGo) {
    const size_t nameSize = size_t{3} << 20;
    Bytes strtab{false, {}};
    strtab.u8(0);
    Bytes symtab{false, {}};
    elf_test::putSymbol(symtab, true, 0, 0, 0, 0, 0);
    // Entries 2 and 4 are passed over, which leaves 0, 1, 3, 5 and 6. The names of 0, 1 and 3
    // reach 9 MiB and cross the 8 MiB step; 5 and 6 bring the total to 15 MiB, short of a second
    // step. Hence five functions and a single release.
    for (uint32_t i = 0; i < 7; ++i) {
        const auto at = static_cast<uint32_t>(strtab.size());
        strtab.str(std::string(nameSize, static_cast<char>('a' + i)));
        const uint8_t info = i == 2 ? 0x11 : 0x12;  // one object
        const uint16_t shndx = i == 4 ? 0 : 5;      // one undefined
        elf_test::putSymbol(symtab, true, at, info, shndx, 0x1000 * (i + 1), 0x10);
    }
    const auto image = elf_test::buildElf(
        true, false, 3, {{".symtab", SHT_SYMTAB, 0, symtab.b, 2, 24u}, {".strtab", 3, 0, strtab.b, 0, 0}});
    auto elf = ElfFile::parse(image);
    ASSERT_TRUE(elf.has_value()) << elf.error().message;
    // The run without a callback is the reference for the one with it.
    auto plain = elf->functionSymbols();
    ASSERT_TRUE(plain.has_value());
    const auto symtabBytes = elf->sectionData(*elf->symbolTable());
    const auto strtabBytes = elf->sectionData(*elf->symbolStrings());
    ASSERT_TRUE(symtabBytes && strtabBytes);
    // Compares addresses, not contents: a range passes only if it lies in the same memory that
    // sectionData returns.
    auto inside = [](std::span<const uint8_t> part, std::span<const uint8_t> whole) {
        return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
    };
    std::vector<std::span<const uint8_t>> told;
    auto released = elf->functionSymbols([&](std::span<const uint8_t> r) { told.push_back(r); });
    ASSERT_TRUE(released.has_value());
    ASSERT_EQ(released->size(), 5u);
    // Must hold before the loop, which indexes both results.
    ASSERT_EQ(plain->size(), released->size());
    for (size_t i = 0; i < plain->size(); ++i) {
        EXPECT_EQ((*plain)[i].name, (*released)[i].name);
        EXPECT_EQ((*plain)[i].value, (*released)[i].value);
    }
    // After the third function's name (9 MiB): one symbol-table and one string-table range.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(inside(told[0], *symtabBytes));
    EXPECT_TRUE(inside(told[1], *strtabBytes));
}

TEST(ElfFile, NoSymbolSection) {
    // A file without symbols is still valid ELF, so parsing succeeds and only symbols() reports
    // the lack.
    const auto image = elf_test::buildElf(true, false, 3, {{".text", 1, 0, {1, 2, 3}}});
    auto elf = ElfFile::parse(image);
    ASSERT_TRUE(elf.has_value());
    auto syms = elf->symbols();
    ASSERT_FALSE(syms.has_value());
    EXPECT_EQ(syms.error().message, "no symbol section");
}

TEST(ElfFile, InflatesCompressedSections) {
    std::vector<uint8_t> payload(5000);
    // Values depend on the position and repeat every 251 bytes, so the data compresses well, yet
    // output that is shifted or cut short does not match.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 % 251);
    for (bool is64 : {false, true}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(is64 ? "64" : "32") + (big ? " big" : " little"));
            // The symbol table and its strings compressed too.
            auto sections = symbolSections(is64, big);
            for (auto& s : sections) {
                // The declared size is that of the original data, since both arguments are
                // evaluated before s.data is replaced. Reading the symbols below then works only
                // if both sections are inflated first.
                s.data = elf_test::compressZlibSection(is64, big, s.data, s.data.size());
                s.flags = SHF_COMPRESSED;
            }
            sections.push_back(
                {".debug_a", 1, SHF_COMPRESSED, elf_test::compressZlibSection(is64, big, payload, payload.size())});
            sections.push_back(
                {".debug_b", 1, SHF_COMPRESSED, elf_test::compressZstdSection(is64, big, payload, payload.size())});
            // The older format: the letters ZLIB and a 64-bit size that is big-endian whatever the
            // image's byte order, so this writer is fixed to big. The section carries no
            // SHF_COMPRESSED flag.
            Bytes legacy{true, {}};
            legacy.u8('Z').u8('L').u8('I').u8('B').u64(payload.size()).raw(elf_test::zlibBytes(payload));
            sections.push_back({".zdebug_c", 1, 0, legacy.b});
            const auto image = elf_test::buildElf(is64, big, 3, sections);
            auto elf = ElfFile::parse(image);
            ASSERT_TRUE(elf.has_value());
            for (const char* name : {".debug_a", ".debug_b", ".zdebug_c"}) {
                auto data = elf->sectionData(*elf->findSection(name));
                ASSERT_TRUE(data.has_value()) << name << ": " << data.error().message;
                EXPECT_EQ(std::vector<uint8_t>(data->begin(), data->end()), payload) << name;
            }
            auto syms = elf->symbols();
            ASSERT_TRUE(syms.has_value()) << syms.error().message;
            ASSERT_EQ(syms->size(), 3u);
            EXPECT_EQ((*syms)[1].name, "obj_b");
        }
    }
}

TEST(ElfFile, RefusesBadOrOversizedCompressedData) {
    // One MiB of zeros shrinks to a tiny stream. The stream is valid and its declared size true,
    // so the first two cases can fail only because that size is out of proportion to the file.
    std::vector<uint8_t> zeros(1 << 20);  // inflates a thousandfold
    std::vector<uint8_t> small(100, 'x');
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    };
    // The remaining cases pair 100 real bytes with a wrong declared size, or damage the stream or
    // the header. A size of 50 would cut the data short and 150 would leave a tail unfilled;
    // neither may pass as a result.
    const std::vector<Case> cases = {
        {"declared far beyond the file", elf_test::compressZlibSection(true, false, zeros, zeros.size())},
        {"zstd declared beyond the file", elf_test::compressZstdSection(true, false, zeros, zeros.size())},
        {"declared 4 GiB and more", elf_test::compressZlibSection(true, false, small, uint64_t{5} << 30)},
        {"stream longer than declared", elf_test::compressZlibSection(true, false, small, 50)},
        {"stream shorter than declared", elf_test::compressZlibSection(true, false, small, 150)},
        {"zstd longer than declared", elf_test::compressZstdSection(true, false, small, 50)},
        {"zstd shorter than declared", elf_test::compressZstdSection(true, false, small, 150)},
        {"truncated stream",
         [&] {
             auto d = elf_test::compressZlibSection(true, false, small, 100);
             // A zlib stream ends in a 4-byte checksum, so this removes only the checksum and
             // leaves the compressed data complete.
             d.resize(d.size() - 4);
             return d;
         }()},
        {"garbage stream", {1, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9}},
        {"unknown compression", {7, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"truncated header", {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = elf_test::buildElf(true, false, 3, {{".debug_info", 1, SHF_COMPRESSED, c.data}});
        auto elf = ElfFile::parse(image);
        // The damage lies in the section contents, so parsing must still succeed; the error
        // belongs to sectionData.
        ASSERT_TRUE(elf.has_value());
        EXPECT_FALSE(elf->sectionData(*elf->findSection(".debug_info")).has_value());
    }
}

TEST(ElfFile, RejectsBrokenHeaders) {
    const auto good = elf_test::buildElf(true, false, 3, symbolSections(true, false));
    // Returns a patched copy, so each case differs from the good image in one place only. The
    // patch must fit inside the image, as nothing here checks it.
    auto corrupt = [&](size_t at, std::vector<uint8_t> bytes) {
        auto img = good;
        std::copy(bytes.begin(), bytes.end(), img.begin() + static_cast<std::ptrdiff_t>(at));
        return img;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
    };
    // The offsets are those of the 64-bit little-endian header: 0x28 holds the section header
    // offset, 0x3a the entry size, 0x3c the count and 0x3e the name table index. The last case
    // sets that index to 64 in an image with four section headers.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"not ELF", {'M', 'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"bad class", corrupt(4, {3})},
        {"bad byte order", corrupt(5, {0})},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"section headers past the end", corrupt(0x28, {0xff, 0xff, 0xff, 0, 0, 0, 0, 0})},
        {"absurd section count", corrupt(0x3c, {0xff, 0xfe})},
        {"small entry size", corrupt(0x3a, {8, 0})},
        {"name table index out of range", corrupt(0x3e, {0x40, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ElfFile::parse(c.image).has_value());
    }
}

TEST(ElfFile, SectionContentsOutsideTheFileAreAnError) {
    auto sections = symbolSections(false, false);
    auto image = elf_test::buildElf(false, false, 3, sections);
    auto elf = ElfFile::parse(image);
    // Shows that the image is good before the patch, so the later failure comes from the patch
    // alone.
    ASSERT_TRUE(elf.has_value());
    // Move .symtab's offset past the end.
    const size_t shoff = image[0x20] | (image[0x21] << 8) | (image[0x22] << 16);
    // Skips the 40-byte null header to reach .symtab's, whose file offset field is at byte 16. The
    // two low bytes become 0xffff, or 65535, far past the end of this image.
    image[shoff + 40 + 16] = 0xff;
    image[shoff + 40 + 17] = 0xff;
    elf = ElfFile::parse(image);
    ASSERT_TRUE(elf.has_value());
    EXPECT_FALSE(elf->symbols().has_value());
}

// Every prefix and many random corruptions of real objects: errors are fine,
// crashes, hangs and reads outside the buffer are not (the sanitizer run
// checks the latter).
TEST(ElfFile, SurvivesTruncationAndCorruption) {
    for (const char* name : {"gcc-dwarf4-O2", "clang-dwarf5-O2", "gcc-gz-zlib", "clang-mips-be"}) {
        auto path = elf_test::fixtureObject(name);
        // A fixture that cannot be built on this machine is passed over, and the others still run.
        if (!path) continue;
        auto mapped = platform::MappedFile::open(*path);
        ASSERT_TRUE(mapped.has_value());
        // A private copy, because the rounds below need bytes they can change.
        const std::vector<uint8_t> original(mapped->bytes().begin(), mapped->bytes().end());
        // The undamaged object must be accepted; otherwise the damaged copies might all be turned
        // away early and exercise little.
        ASSERT_TRUE(fuzzOne(original).has_value()) << name;
        // The step grows with the length: every prefix up to 16 bytes is tried, while from 160 the
        // next is 171. Short headers are covered densely and large objects stay affordable.
        for (size_t len = 0; len < original.size(); len += 1 + len / 16) {
            (void)fuzzOne(std::span(original.data(), len));
        }
        // A fixed seed, set anew for each fixture, makes a failing round repeatable even when
        // another fixture is absent.
        std::mt19937 rng(42);
        for (int round = 0; round < 300; ++round) {
            // Each round starts from the intact object, so damage does not build up between
            // rounds.
            auto img = original;
            const int flips = 1 + static_cast<int>(rng() % 8);
            for (int i = 0; i < flips; ++i) {
                const size_t at = rng() % img.size();
                // About a third of the changed bytes become 0xff, which tends to give the very
                // large sizes and offsets that test range checks; the rest are random.
                img[at] = static_cast<uint8_t>(rng() % 3 == 0 ? 0xff : rng());
            }
            (void)fuzzOne(img);
        }
    }
}

}  // namespace
}  // namespace vantrel::elfparser
