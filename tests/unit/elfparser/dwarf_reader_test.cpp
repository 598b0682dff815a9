#include <gtest/gtest.h>

#include "internal/elfparser/dwarf_line.h"
#include "internal/elfparser/elf_file.h"
#include "internal/elfparser/elfparser.h"
#include "internal/elfparser/line_merge.h"
#include "internal/platform/mapped_file.h"
#include "unit/elfparser/elf_builder.h"
#include "unit/elfparser/fixture_objects.h"

namespace vantrel::elfparser {
namespace {

using elf_test::Bytes;

struct Row {
    uint64_t address;
    std::string path;
    int32_t line;
    bool end;
    bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << std::hex << r.address << std::dec << " " << r.path << ":" << r.line << (r.end ? " end" : "");
}

struct Dwarf {
    Bytes info{false, {}}, abbrev{false, {}}, line{false, {}}, str{false, {}}, lineStr{false, {}},
        strOffsets{false, {}};
};

// Holds the image the readers view.
struct Object {
    std::vector<uint8_t> image;
    std::optional<ElfFile> elf;
    std::optional<DwarfSections> dw;
};

std::unique_ptr<Object> load(const Dwarf& d) {
    auto o = std::make_unique<Object>();
    std::vector<elf_test::SectionSpec> s = {
        {".debug_info", 1, 0, d.info.b},        {".debug_abbrev", 1, 0, d.abbrev.b},
        {".debug_line", 1, 0, d.line.b},        {".debug_str", 1, 0, d.str.b},
        {".debug_line_str", 1, 0, d.lineStr.b}, {".debug_str_offsets", 1, 0, d.strOffsets.b},
    };
    o->image = elf_test::buildElf(true, false, 3, s);
    auto elf = ElfFile::parse(o->image);
    EXPECT_TRUE(elf.has_value());
    o->elf.emplace(std::move(*elf));
    auto dw = loadDwarfSections(*o->elf);
    EXPECT_TRUE(dw.has_value());
    o->dw = *dw;
    return o;
}

// Every row of every compile unit, in order.
util::Result<std::vector<Row>> rows(const DwarfSections& dw) {
    std::vector<Row> out;
    UnitWalker walker(dw);
    UnitEntry unit;
    for (;;) {
        auto more = walker.next(unit);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (unit.tag != dwarf::DW_TAG_compile_unit || !unit.stmtList) continue;
        auto h = parseLineTableHeader(dw, *unit.stmtList, unit);
        if (!h) return std::unexpected(h.error());
        auto paths = completeFilePaths(*h, unit.compDir);
        auto st = runLineProgram(
            dw, *h,
            [&](const LineRow& r) {
                out.push_back({r.address, r.file < paths.size() ? paths[r.file] : "<none>",
                               static_cast<int32_t>(r.line), r.endSequence});
            },
            [&](std::string_view p, uint64_t d) { paths.push_back(completeDefinedFile(*h, unit.compDir, p, d)); });
        if (!st) return std::unexpected(st.error());
    }
    return out;
}

// Abbreviation 1: a compile unit with stmt_list, comp_dir and name.
void oldAbbrev(Bytes& a) {
    a.uleb(1).uleb(0x11).u8(0);
    a.uleb(0x10).uleb(0x17).uleb(0x1b).uleb(0x08).uleb(0x03).uleb(0x08).uleb(0).uleb(0);
    a.uleb(2).uleb(0x41).u8(0).uleb(0x03).uleb(0x08).uleb(0).uleb(0);  // a type unit
    a.uleb(0);
}

void oldUnit(Bytes& info, uint16_t version, uint32_t stmtList, const char* compDir) {
    const size_t start = info.size();
    info.u32(0).u16(version).u32(0).u8(8);
    info.uleb(1).u32(stmtList).str(compDir).str("a.c");
    info.patch32(start, static_cast<uint32_t>(info.size() - start - 4));
}

struct LineParams {
    uint16_t version = 4;
    uint8_t minInst = 1;
    uint8_t maxOps = 1;
    uint8_t opcodeBase = 13;
    std::vector<uint8_t> extraLengths;
    uint8_t lineRange = 14;
};

// A DWARF 2-4 line table: include directory "inc"; files a.c (dir 0) and b.h (dir 1).
void oldLineTable(Bytes& l, const LineParams& p, const std::vector<uint8_t>& program) {
    const size_t start = l.size();
    l.u32(0).u16(p.version).u32(0);
    const size_t headerStart = l.size();
    l.u8(p.minInst);
    if (p.version >= 4) l.u8(p.maxOps);
    l.u8(1).u8(static_cast<uint8_t>(-5)).u8(p.lineRange).u8(p.opcodeBase);
    const uint8_t std[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    for (int i = 0; i < 12 && i < p.opcodeBase - 1; ++i) l.u8(std[i]);
    for (auto e : p.extraLengths) l.u8(e);
    l.str("inc").u8(0);
    l.str("a.c").uleb(0).uleb(0).uleb(0);
    l.str("b.h").uleb(1).uleb(0).uleb(0);
    l.u8(0);
    l.patch32(headerStart - 4, static_cast<uint32_t>(l.size() - headerStart));
    l.raw(program);
    l.patch32(start, static_cast<uint32_t>(l.size() - start - 4));
}

Bytes prog() { return Bytes{false, {}}; }
void setAddress(Bytes& p, uint64_t a) { p.u8(0).uleb(9).u8(2).u64(a); }
void endSequence(Bytes& p) { p.u8(0).uleb(1).u8(1); }

TEST(DwarfLine, InterpretsEveryOpcode) {
    Dwarf d;
    oldAbbrev(d.abbrev);
    oldUnit(d.info, 4, 0, "/cu");
    auto p = prog();
    setAddress(p, 0x1000);
    p.u8(1);                      // copy
    p.u8((2 + 5) + 14 * 3 + 13);  // special: address +3, line +2
    p.u8(3).sleb(-1);             // advance_line
    p.u8(2).uleb(0x10);           // advance_pc
    p.u8(5).uleb(7);              // set_column
    p.u8(6).u8(7).u8(10).u8(11);  // flags only
    p.u8(1);
    p.u8(4).uleb(2);   // set_file b.h
    p.u8(8);           // const_add_pc: +17
    p.u8(12).uleb(1);  // set_isa
    p.u8(1);
    p.u8(9).u16(0x100);  // fixed_advance_pc
    p.u8(1);
    p.u8(0).uleb(8).u8(3).str("c.c").uleb(1).uleb(0).uleb(0);  // define_file, file 3
    p.u8(4).uleb(3).u8(1);
    p.u8(0).uleb(2).u8(4).uleb(5);               // set_discriminator
    p.u8(0).uleb(4).u8(0x80).u8(1).u8(2).u8(3);  // vendor extended opcode, skipped
    p.u8(4).uleb(9).u8(1);                       // a file index naming no file
    endSequence(p);
    setAddress(p, 0x500);
    p.u8(1);  // the program ends without end_sequence
    oldLineTable(d.line, {}, p.b);

    auto o = load(d);
    auto got = rows(*o->dw);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    const std::vector<Row> want = {
        {0x1000, "/cu/a.c", 1, false},     {0x1003, "/cu/a.c", 3, false},     {0x1013, "/cu/a.c", 2, false},
        {0x1024, "/cu/inc/b.h", 2, false}, {0x1124, "/cu/inc/b.h", 2, false}, {0x1124, "/cu/inc/c.c", 2, false},
        {0x1124, "<none>", 2, false},      {0x1124, "<none>", 2, true},       {0x500, "/cu/a.c", 1, false},
    };
    EXPECT_EQ(*got, want);
}

TEST(DwarfLine, VliwOperationIndex) {
    Dwarf d;
    oldAbbrev(d.abbrev);
    oldUnit(d.info, 4, 0, "/cu");
    auto p = prog();
    setAddress(p, 0x100);
    p.u8(2).uleb(4);  // 4 operations: one instruction (4 bytes) and op_index 1
    p.u8(1);
    p.u8((0 + 5) + 14 * 5 + 13);  // 5 more: op_index 6 -> two instructions, op_index 0
    p.u8(8);                      // 17 more: five instructions, op_index 2
    p.u8(1);
    p.u8(9).u16(3);  // fixed advance resets op_index
    p.u8(2).uleb(1);
    p.u8(1);
    endSequence(p);
    oldLineTable(d.line, {.minInst = 4, .maxOps = 3}, p.b);
    auto o = load(d);
    auto got = rows(*o->dw);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    const std::vector<Row> want = {
        {0x104, "/cu/a.c", 1, false}, {0x10c, "/cu/a.c", 1, false}, {0x120, "/cu/a.c", 1, false},
        {0x123, "/cu/a.c", 1, false}, {0x123, "/cu/a.c", 1, true},
    };
    EXPECT_EQ(*got, want);
}

TEST(DwarfLine, SkipsOperandsOfUnknownStandardOpcodes) {
    Dwarf d;
    oldAbbrev(d.abbrev);
    oldUnit(d.info, 3, 0, "/cu");
    auto p = prog();
    p.u8(13).uleb(0x81).uleb(5);  // opcode 13 with two operands
    p.u8(14);                     // first special opcode: address +0, line -5
    oldLineTable(d.line, {.version = 3, .opcodeBase = 14, .extraLengths = {2}}, p.b);
    auto o = load(d);
    auto got = rows(*o->dw);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, (std::vector<Row>{{0, "/cu/a.c", -4, false}}));
}

TEST(DwarfLine, Version2HasNoMaximumOperationsField) {
    Dwarf d;
    oldAbbrev(d.abbrev);
    oldUnit(d.info, 2, 0, "");
    auto p = prog();
    setAddress(p, 0x40);
    p.u8(1);
    endSequence(p);
    oldLineTable(d.line, {.version = 2, .opcodeBase = 10}, p.b);
    auto o = load(d);
    auto got = rows(*o->dw);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, (std::vector<Row>{{0x40, "a.c", 1, false}, {0x40, "a.c", 1, true}}));
}

TEST(DwarfLine, Version5EntriesAndIndexedStrings) {
    Dwarf d;
    // Strings: .debug_str holds "a.c", "x.h" (by index) and the unit name.
    d.str.str("unit.c").str("a.c").str("/abs/x.h");            // offsets 0, 7, 11
    d.strOffsets.u32(16).u16(5).u16(0).u32(0).u32(7).u32(11);  // header, then entries at base 8
    d.lineStr.str("/cu").str("inc");                           // offsets 0, 4
    // A type unit first (passed over), then the compile unit.
    d.abbrev.uleb(1).uleb(0x11).u8(1);
    d.abbrev.uleb(0x03)
        .uleb(0x25)
        .uleb(0x1b)
        .uleb(0x1f)
        .uleb(0x10)
        .uleb(0x17)
        .uleb(0x72)
        .uleb(0x17)
        .uleb(0x13)
        .uleb(0x21)
        .sleb(-3)
        .uleb(0)
        .uleb(0);
    d.abbrev.uleb(2).uleb(0x41).u8(0).uleb(0).uleb(0).uleb(0);
    {
        const size_t start = d.info.size();
        d.info.u32(0).u16(5).u8(2).u8(8).u32(0).u64(0x1234).u32(0);
        d.info.uleb(2);
        d.info.patch32(start, static_cast<uint32_t>(d.info.size() - start - 4));
    }
    {
        const size_t start = d.info.size();
        d.info.u32(0).u16(5).u8(1).u8(8).u32(0);
        d.info.uleb(1).u8(0).u32(0).u32(0).u32(8);  // name strx1 0, comp_dir, stmt_list, str_offsets_base
        d.info.u8(0);                               // the (ignored) children end
        d.info.patch32(start, static_cast<uint32_t>(d.info.size() - start - 4));
    }
    Bytes& l = d.line;
    l.u32(0).u16(5).u8(8).u8(0).u32(0);
    const size_t headerStart = l.size();
    l.u8(1).u8(1).u8(1).u8(static_cast<uint8_t>(-5)).u8(14).u8(13);
    for (const uint8_t x : std::initializer_list<uint8_t>{0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) l.u8(x);
    l.u8(1).uleb(1).uleb(0x1f);                                        // directories: path as line_strp
    l.uleb(2).u32(0).u32(4);                                           // "/cu", "inc"
    l.u8(3).uleb(1).uleb(0x25).uleb(2).uleb(0x0f).uleb(5).uleb(0x1e);  // path strx1, dir udata, MD5
    l.uleb(2);
    l.u8(1).uleb(0);
    for (int i = 0; i < 16; ++i) l.u8(i);
    l.u8(2).uleb(1);
    for (int i = 0; i < 16; ++i) l.u8(0xee);
    l.patch32(headerStart - 4, static_cast<uint32_t>(l.size() - headerStart));
    auto p = prog();
    setAddress(p, 0x2000);
    p.u8(4).uleb(0).u8(1);
    p.u8(4).uleb(1).u8(1);
    p.u8(4).uleb(2).u8(1);  // no such file
    endSequence(p);
    l.raw(p.b);
    l.patch32(0, static_cast<uint32_t>(l.size() - 4));

    auto o = load(d);
    UnitWalker walker(*o->dw);
    UnitEntry unit;
    ASSERT_TRUE(walker.next(unit).value());
    EXPECT_EQ(unit.tag, 0x41u);
    ASSERT_TRUE(walker.next(unit).value());
    EXPECT_EQ(unit.tag, dwarf::DW_TAG_compile_unit);
    EXPECT_EQ(unit.name, "unit.c");
    EXPECT_EQ(unit.compDir, "/cu");
    EXPECT_FALSE(walker.next(unit).value());

    auto got = rows(*o->dw);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    const std::vector<Row> want = {
        {0x2000, "/cu/a.c", 1, false},
        {0x2000, "inc/abs/x.h", 1, false},
        {0x2000, "<none>", 1, false},
        {0x2000, "<none>", 1, true},
    };
    EXPECT_EQ(*got, want);
}

TEST(DwarfLine, FailuresBySteps) {
    struct Case {
        const char* name;
        std::function<void(Dwarf&)> make;
        LineStage stage;
    };
    auto good = [](Dwarf& d, std::vector<uint8_t> program, LineParams lp = {}) {
        oldAbbrev(d.abbrev);
        oldUnit(d.info, 4, 0, "/cu");
        oldLineTable(d.line, lp, program);
    };
    const std::vector<Case> cases = {
        {"unit length past the section",
         [&](Dwarf& d) {
             good(d, {});
             d.info.patch32(0, 0x1000);
         },
         LineStage::Walk},
        {"reserved unit length",
         [&](Dwarf& d) {
             good(d, {});
             d.info.patch32(0, 0xfffffff5u);
         },
         LineStage::Walk},
        {"unsupported unit version",
         [&](Dwarf& d) {
             oldAbbrev(d.abbrev);
             oldUnit(d.info, 7, 0, "/cu");
         },
         LineStage::Walk},
        {"unknown abbreviation",
         [&](Dwarf& d) {
             good(d, {});
             d.info.b[11] = 9;
         },
         LineStage::Walk},
        {"unknown form",
         [&](Dwarf& d) {
             good(d, {});
             d.abbrev.b[4] = 0x7f;
         },
         LineStage::Walk},
        {"entry runs past its unit",
         [&](Dwarf& d) {
             good(d, {});
             d.info.b.resize(d.info.size() - 3);
             d.info.patch32(0, static_cast<uint32_t>(d.info.size() - 4));
         },
         LineStage::Walk},
        {"line table offset past the section",
         [&](Dwarf& d) {
             oldAbbrev(d.abbrev);
             oldUnit(d.info, 4, 0x999, "/cu");
             oldLineTable(d.line, {}, {});
         },
         LineStage::CreateReader},
        {"line table version", [&](Dwarf& d) { good(d, {}, {.version = 6}); }, LineStage::CreateReader},
        {"zero line range", [&](Dwarf& d) { good(d, {}, {.lineRange = 0}); }, LineStage::CreateReader},
        {"table length past the section",
         [&](Dwarf& d) {
             good(d, {});
             d.line.patch32(0, 0x7000);
         },
         LineStage::CreateReader},
        {"truncated set_address",
         [&](Dwarf& d) {
             good(d, {0, 9, 2, 1, 2, 3});
         },
         LineStage::ReadEntry},
        {"extended opcode past the table",
         [&](Dwarf& d) {
             good(d, {0, 0x7f, 2});
         },
         LineStage::ReadEntry},
        {"truncated operand",
         [&](Dwarf& d) {
             good(d, {2, 0x80});
         },
         LineStage::ReadEntry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dwarf d;
        c.make(d);
        auto o = load(d);
        parsedElf elf;
        auto r = collectLineInfos(*o->dw, elf);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().stage, c.stage) << r.error().error.message;
    }
}

TEST(DwarfLine, UnitsWithoutLineTablesArePassedOver) {
    Dwarf d;
    d.abbrev.uleb(1).uleb(0x11).u8(0).uleb(0x03).uleb(0x08).uleb(0).uleb(0).uleb(0);
    const size_t start = d.info.size();
    d.info.u32(0).u16(4).u32(0).u8(8).uleb(1).str("a.c");
    d.info.patch32(start, static_cast<uint32_t>(d.info.size() - start - 4));
    oldUnit(d.info, 4, 0, "/cu");  // refers to abbreviation 1 with other attributes: fine, one string less
    auto o = load(d);
    parsedElf elf;
    // The second unit's entry reads a string where its stmt_list would be: still no line table.
    auto r = collectLineInfos(*o->dw, elf);
    ASSERT_TRUE(r.has_value()) << r.error().error.message;
    EXPECT_TRUE(elf.lineInfos.empty());
}

// Merges the way every unit decoding its own table would: each compile unit
// in order, its table decoded and its rows merged. Records as address, path
// and lines.
struct Record {
    uint64_t address;
    std::string path;
    int32_t start, end;
    bool operator==(const Record&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << std::hex << r.address << std::dec << " " << r.path << ":" << r.start << "-" << r.end;
}

std::vector<Record> records(const parsedElf& elf) {
    std::vector<Record> out;
    for (const auto& r : elf.lineInfos)
        out.push_back({r.address, elf.fileNames[r.fileIndex], r.startLineNo, r.endLineNo});
    return out;
}

std::vector<Record> mergeEveryUnitInOrder(const DwarfSections& dw) {
    parsedElf elf;
    LineMerger merger(elf.lineInfos);
    PathInterner interner(elf.fileNames);
    const uint32_t none = *interner.intern("");
    UnitWalker walker(dw);
    UnitEntry unit;
    while (walker.next(unit).value()) {
        if (unit.tag != dwarf::DW_TAG_compile_unit || !unit.stmtList) continue;
        auto h = parseLineTableHeader(dw, *unit.stmtList, unit);
        EXPECT_TRUE(h.has_value());
        std::vector<uint32_t> ids;
        for (auto& p : completeFilePaths(*h, unit.compDir)) ids.push_back(*interner.intern(p));
        auto st = runLineProgram(
            dw, *h,
            [&](const LineRow& r) {
                merger.add(r.address, r.file < ids.size() ? ids[r.file] : none, static_cast<int32_t>(r.line));
            },
            [&](std::string_view p, uint64_t d) {
                ids.push_back(*interner.intern(completeDefinedFile(*h, unit.compDir, p, d)));
            });
        EXPECT_TRUE(st.has_value());
        merger.endUnit();
    }
    merger.finish();
    return records(elf);
}

TEST(DwarfLine, SharedTablesGiveTheRecordsOfMergingEveryUnit) {
    Dwarf d;
    oldAbbrev(d.abbrev);
    // Three tables over the same addresses, so the order of the units decides.
    const uint32_t t1 = static_cast<uint32_t>(d.line.size());
    {
        auto p = prog();
        setAddress(p, 0x100);
        p.u8(1);                      // 0x100 a.c:1
        p.u8((2 + 5) + 14 * 3 + 13);  // 0x103 a.c:3
        p.u8(4).uleb(2).u8(1);        // 0x103 b.h:3
        p.u8(9).u16(0x20).u8(1);      // 0x123 b.h:3
        endSequence(p);
        oldLineTable(d.line, {}, p.b);
    }
    const uint32_t t2 = static_cast<uint32_t>(d.line.size());
    {
        auto p = prog();
        setAddress(p, 0x100);
        p.u8(3).sleb(6).u8(1);  // 0x100 a.c:7
        p.u8(4).uleb(2);
        p.u8((0 + 5) + 14 * 3 + 13);                               // 0x103 b.h:7
        p.u8(4).uleb(7).u8(1);                                     // a file index that names nothing yet
        p.u8(0).uleb(8).u8(3).str("d.c").uleb(1).uleb(0).uleb(0);  // define_file: file 3
        p.u8(4).uleb(3).u8(1);                                     // 0x103 inc/d.c:7
        endSequence(p);
        oldLineTable(d.line, {}, p.b);
    }
    const uint32_t t3 = static_cast<uint32_t>(d.line.size());
    {
        auto p = prog();
        setAddress(p, 0x103);
        p.u8(3).sleb(-1).u8(1);    // 0x103 a.c:0
        p.u8(4).uleb(2).u8(1);     // 0x103 b.h:0
        p.u8(2).uleb(0x20).u8(1);  // 0x123 b.h:0
        endSequence(p);
        oldLineTable(d.line, {.version = 3}, p.b);
    }
    struct U {
        uint32_t table;
        const char* compDir;
    };
    const std::vector<U> units = {{t1, "/a"}, {t2, "/a"}, {t1, "/a"}, {t1, "/b"}, {t3, "/a"}, {t2, "/a"},
                                  {t1, "/a"}, {t3, "/b"}, {t2, "/b"}, {t1, "/a"}, {t1, "/a"}, {t3, "/a"}};
    // Every ordering of a prefix of the units, so each unit can come last.
    for (size_t n = 1; n <= units.size(); ++n) {
        SCOPED_TRACE(n);
        Dwarf dn = d;
        for (size_t i = 0; i < n; ++i) oldUnit(dn.info, 4, units[i].table, units[i].compDir);
        auto o = load(dn);
        parsedElf elf;
        auto r = collectLineInfos(*o->dw, elf);
        ASSERT_TRUE(r.has_value()) << r.error().error.message;
        EXPECT_EQ(records(elf), mergeEveryUnitInOrder(*o->dw));
    }
}

TEST(DwarfLine, ManyUnitsSharingALargeTableDecodeItOnce) {
    // 100,000 units naming two tables of 20,000 rows each, alternately.
    // Decoding and merging the tables once per unit would take minutes.
    constexpr int kUnits = 100'000;
    constexpr int kRows = 20'000;
    Dwarf d;
    oldAbbrev(d.abbrev);
    uint32_t tables[2];
    for (int t = 0; t < 2; ++t) {
        tables[t] = static_cast<uint32_t>(d.line.size());
        auto p = prog();
        setAddress(p, 0x1000);
        if (t == 1) p.u8(4).uleb(2);                                  // b.h instead of a.c
        for (int i = 0; i < kRows; ++i) p.u8((1 + 5) + 14 * 1 + 13);  // address +1, line +1
        endSequence(p);
        oldLineTable(d.line, {}, p.b);
    }
    for (int u = 0; u < kUnits; ++u) oldUnit(d.info, 4, tables[u % 2], "/cu");
    auto o = load(d);
    parsedElf elf;
    auto r = collectLineInfos(*o->dw, elf);
    ASSERT_TRUE(r.has_value()) << r.error().error.message;
    // The last unit names the second table: its file wins at every address.
    const auto got = records(elf);
    ASSERT_EQ(got.size(), static_cast<size_t>(kRows));
    EXPECT_EQ(got.front(), (Record{0x1001, "/cu/inc/b.h", 2, 2}));
    EXPECT_EQ(got.back(), (Record{0x1000 + kRows, "/cu/inc/b.h", kRows + 1, kRows + 1}));
}

// A table of files in two folders, defining a file of its own, named by
// thousands of units from their own folders among units of another table:
// each folder completes only the paths its rows name, and paths replaced by a
// later folder's rows are given back, yet the records and their paths are
// those of merging every unit in order.
TEST(DwarfLine, SharedTableFromThousandsOfFoldersGivesTheRecordsOfMergingEveryUnit) {
    Dwarf d;
    oldAbbrev(d.abbrev);
    const uint32_t shared = static_cast<uint32_t>(d.line.size());
    {
        auto p = prog();
        setAddress(p, 0x100);
        for (int i = 0; i < 6; ++i) {
            p.u8(4).uleb(1 + i % 2).u8(1);  // a.c or inc/b.h
            p.u8(2).uleb(4);                // advance_pc
        }
        p.u8(0).uleb(8).u8(3).str("d.c").uleb(1).uleb(0).uleb(0);  // define_file: file 3
        p.u8(4).uleb(3).u8(1);                                     // inc/d.c
        p.u8(4).uleb(9).u8(1);                                     // a file index that names nothing
        endSequence(p);
        oldLineTable(d.line, {}, p.b);
    }
    const uint32_t other = static_cast<uint32_t>(d.line.size());
    {
        auto p = prog();
        setAddress(p, 0x104);  // among the shared table's addresses
        p.u8(1);
        p.u8(4).uleb(2).u8(2).uleb(0x40).u8(1);
        // Rows up to 0x500, which also give the line programs the bytes
        // their remerged rows are bounded by.
        for (int i = 0; i < 1000; ++i) p.u8((1 + 5) + 14 * 1 + 13);
        endSequence(p);
        oldLineTable(d.line, {}, p.b);
    }
    // Every seventh folder is "/src" written another way: their paths are one.
    std::vector<std::string> dirs;
    for (int u = 0; u < 3000; ++u) dirs.push_back("/src/" + std::to_string(u) + (u % 7 == 0 ? "/.." : ""));
    for (int u = 0; u < 3000; ++u)
        oldUnit(d.info, 4, u % 500 == 0 ? other : shared, dirs[static_cast<size_t>(u)].c_str());
    auto o = load(d);
    parsedElf elf;
    auto r = collectLineInfos(*o->dw, elf);
    ASSERT_TRUE(r.has_value()) << r.error().error.message;
    EXPECT_EQ(records(elf), mergeEveryUnitInOrder(*o->dw));
    // The last folder's paths, the empty one and no more than the paths since
    // they were last given back.
    const auto held = std::ranges::count_if(elf.fileNames, [](const std::string& n) { return !n.empty(); });
    EXPECT_LT(static_cast<size_t>(held), kPathBytesBetweenGivingBack / kPathOverheadBytes * 2);
}

// The fixture objects' records and paths are those of merging every unit in
// order, each unit's paths completed in full.
TEST(DwarfLine, FixtureObjectsGiveTheRecordsOfMergingEveryUnit) {
    int compared = 0;
    for (const std::string& variant : elf_test::allVariants()) {
        auto path = elf_test::fixtureObject(variant);
        if (!path) continue;
        SCOPED_TRACE(variant);
        auto mapped = platform::MappedFile::open(*path);
        ASSERT_TRUE(mapped.has_value());
        auto file = ElfFile::parse(mapped->bytes());
        ASSERT_TRUE(file.has_value());
        auto dw = loadDwarfSections(*file);
        if (!dw) continue;
        parsedElf elf;
        auto r = collectLineInfos(*dw, elf);
        ASSERT_TRUE(r.has_value()) << r.error().error.message;
        const auto got = records(elf);
        EXPECT_FALSE(got.empty());
        EXPECT_EQ(got, mergeEveryUnitInOrder(*dw));
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no fixture object could be built";
}

TEST(DwarfLine, SharedTableMergedFromManyDirectoriesIsBounded) {
    // One table of 20,000 rows named by units with distinct compilation
    // directories: each directory merges the rows again, since its paths
    // differ. A few directories are ordinary; 10,000 (200 million rows from a
    // file of a few hundred kB) fail the job instead of running for minutes.
    constexpr int kRows = 20'000;
    Dwarf d;
    oldAbbrev(d.abbrev);
    auto p = prog();
    setAddress(p, 0x1000);
    for (int i = 0; i < kRows; ++i) p.u8((1 + 5) + 14 * 1 + 13);
    endSequence(p);
    oldLineTable(d.line, {}, p.b);
    std::vector<std::string> dirs;
    for (int u = 0; u < 10'000; ++u) dirs.push_back("/cu" + std::to_string(u));

    for (const int units : {8, 10'000}) {
        SCOPED_TRACE(units);
        Dwarf dn = d;
        for (int u = 0; u < units; ++u) oldUnit(dn.info, 4, 0, dirs[static_cast<size_t>(u)].c_str());
        auto o = load(dn);
        parsedElf elf;
        auto r = collectLineInfos(*o->dw, elf);
        if (units == 8) {
            ASSERT_TRUE(r.has_value()) << r.error().error.message;
            EXPECT_EQ(records(elf), mergeEveryUnitInOrder(*o->dw));
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().stage, LineStage::ReadEntry);
            EXPECT_NE(r.error().error.message.find("shared line tables are merged more than"), std::string::npos)
                << r.error().error.message;
        }
    }
}

}  // namespace
}  // namespace vantrel::elfparser
