// POSIX only: llvm-dwarfdump and readelf run as child processes.
// Rows read by our line-table reader against llvm-dwarfdump's decoding of
// the same objects, for every fixture variant.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "embed/llvmcxxfilt/llvmcxxfilt.h"
#include "internal/elfparser/dwarf_line.h"
#include "internal/elfparser/dwarf_path.h"
#include "internal/elfparser/elf_file.h"
#include "internal/elfparser/elfparser.h"
#include "internal/platform/mapped_file.h"
#include "test_support/temp_dir.h"
#include "unit/elfparser/fixture_objects.h"

namespace vantrel::elfparser {
namespace {

// One line-table row in the shape both readers produce. The defaulted equality compares all four
// fields, so a wrong path or a missing end_sequence flag fails the comparison just as a wrong
// address does.
struct Row {
    uint64_t address = 0;
    std::string path;
    uint32_t line = 0;
    bool endSequence = false;
    bool operator==(const Row&) const = default;
};

// Lets a failed ASSERT_EQ print both rows readably. The switch back to std::dec keeps the line
// number decimal after the hex address.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << std::hex << "0x" << r.address << std::dec << " " << r.path << ":" << r.line
              << (r.endSequence ? " end_sequence" : "");
}

using Tables = std::map<uint64_t, std::vector<Row>>;  // by .debug_line offset

// Our side: every compile unit's table, rows with completed paths.
Tables readOurs(const std::string& path) {
    // A function that returns a value cannot use ASSERT macros, so each step pairs a non-fatal
    // EXPECT with an early return. The tables gathered so far are returned, and the caller checks
    // for an empty map.
    Tables out;
    auto mapped = platform::MappedFile::open(path);
    EXPECT_TRUE(mapped.has_value());
    if (!mapped) return out;
    auto elf = ElfFile::parse(mapped->bytes());
    EXPECT_TRUE(elf.has_value()) << elf.error().message;
    if (!elf) return out;
    auto dw = loadDwarfSections(*elf);
    EXPECT_TRUE(dw.has_value()) << dw.error().message;
    if (!dw) return out;
    UnitWalker walker(*dw);
    UnitEntry unit;
    for (;;) {
        auto more = walker.next(unit);
        EXPECT_TRUE(more.has_value()) << more.error().message;
        // Ends the walk both on an error, already reported above, and at the normal end of the
        // units.
        if (!more || !*more) break;
        if (unit.tag != dwarf::DW_TAG_compile_unit || !unit.stmtList) continue;
        auto h = parseLineTableHeader(*dw, *unit.stmtList, unit);
        EXPECT_TRUE(h.has_value()) << h.error().message;
        // A bad header costs only this unit; the walk goes on with the next one.
        if (!h) continue;
        auto paths = completeFilePaths(*h, unit.compDir);
        auto& rows = out[*unit.stmtList];
        // Both callbacks share paths by reference. A file defined in the middle of the program is
        // appended there, so rows that come after it can already look it up by index.
        auto st = runLineProgram(
            *dw, *h,
            [&](const LineRow& r) {
                // A file index past the table gives an empty path. readLlvm does the same, so such
                // rows still compare equal.
                rows.push_back({r.address, r.file < paths.size() ? paths[r.file] : "", static_cast<uint32_t>(r.line),
                                r.endSequence});
            },
            [&](std::string_view p, uint64_t d) { paths.push_back(completeDefinedFile(*h, unit.compDir, p, d)); });
        EXPECT_TRUE(st.has_value()) << st.error().message;
    }
    return out;
}

// llvm-dwarfdump's side. Directory and file entries come from its header
// dump; the completion rule gives the full path.
Tables readLlvm(const std::string& tool, const std::string& path) {
    std::map<uint64_t, std::string> compDirs;  // stmt_list -> comp_dir
    {
        const std::string info = elf_test::runTool(tool, {"--debug-info", "-r", "0", path});
        std::istringstream in(info);
        std::string compDir;
        std::optional<uint64_t> stmt;
        bool inCu = false;
        const std::regex compDirRe(R"re(DW_AT_comp_dir\s+\("(.*)"\))re");
        const std::regex stmtRe(R"re(DW_AT_stmt_list\s+\((0x[0-9a-f]+)\))re");
        // Stores the finished entry, then clears both values so that a unit without DW_AT_comp_dir
        // cannot inherit the directory of the one before it. Entries that are not compile units,
        // or have no DW_AT_stmt_list, are dropped.
        auto flush = [&] {
            if (inCu && stmt) compDirs[*stmt] = compDir;
            compDir.clear();
            stmt.reset();
        };
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            // The attributes follow their tag line in no assumed order, so they are held until the
            // next tag shows the entry is complete. The flush must come before inCu changes,
            // because it still needs the old value.
            if (line.find("DW_TAG_") != std::string::npos) {
                flush();
                inCu = line.find("DW_TAG_compile_unit") != std::string::npos;
            } else if (std::regex_search(line, m, compDirRe)) {
                compDir = m[1];
            } else if (std::regex_search(line, m, stmtRe)) {
                stmt = std::stoull(m[1], nullptr, 16);
            }
        }
        // No tag line follows the last entry, so it has to be stored here.
        flush();
    }

    Tables out;
    const std::string dump = elf_test::runTool(tool, {"--debug-line", path});
    std::istringstream in(dump);
    const std::regex tableRe(R"re(^debug_line\[(0x[0-9a-f]+)\])re");
    const std::regex versionRe(R"re(^\s+version: (\d+))re");
    const std::regex dirRe(R"re(^include_directories\[\s*(\d+)\] = "(.*)"$)re");
    const std::regex fileRe(R"re(^file_names\[\s*(\d+)\]:)re");
    const std::regex nameRe(R"re(^\s+name: "(.*)"$)re");
    const std::regex dirIndexRe(R"re(^\s+dir_index: (\d+))re");
    // The captured numbers are address, line, column and file; the column is not compared. The
    // last group holds the flags text after two more numbers, and end_sequence is searched for in
    // it.
    const std::regex rowRe(R"re(^0x([0-9a-f]{16})\s+(\d+)\s+(\d+)\s+(\d+)\s+\d+\s+\d+\s*(.*)$)re");

    uint64_t offset = 0;
    // Zero means that no version line has been seen for the current table. Only the first one
    // after a table heading is taken.
    int version = 0;
    std::map<uint64_t, std::string> dirs;
    std::map<uint64_t, std::pair<std::string, uint64_t>> files;
    uint64_t currentFile = 0;
    std::vector<std::string> paths;  // by file index
    bool pathsReady = false;
    // Builds the full paths of the current table from offset, version, dirs and files. It may run
    // only once the whole header has been read, which is why the first row triggers it.
    auto computePaths = [&] {
        paths.clear();
        const std::string compDir = compDirs.count(offset) ? compDirs[offset] : "";
        // From version 5 on, directory entries are used as listed, index 0 included. Before that,
        // index 0 stands for the unit's compilation directory and relative entries are joined to
        // it: with include_directories[1] = "inc", a file with dir_index 1 gets the compilation
        // directory joined with "inc", then with its name.
        auto dirPath = [&](uint64_t i) -> std::string {
            if (version >= 5) return dirs.count(i) ? dirs[i] : "";
            if (i == 0) return compDir;
            if (!dirs.count(i)) return "";
            return isAbsDwarfPath(dirs[i]) ? dirs[i] : joinDwarfPath(compDir, dirs[i]);
        };
        // Sized by the highest index rather than the number of entries, because numbering may
        // start at 1. Files 1 to 3 give four slots, with slot 0 left empty; no files at all give
        // one empty slot.
        uint64_t maxIndex = files.empty() ? 0 : files.rbegin()->first;
        paths.assign(maxIndex + 1, "");
        for (auto& [i, f] : files) {
            const std::string dir = dirPath(f.second);
            if (version >= 5) {
                paths[i] = (dir.empty() || f.first.empty()) ? f.first : joinDwarfPath(dir, f.first);
            } else {
                paths[i] = isAbsDwarfPath(f.first) ? f.first : joinDwarfPath(dir, f.first);
            }
        }
        pathsReady = true;
    };
    // A small state machine over the dump: a table heading resets the header state, header lines
    // fill it, and rows use it. Lines that match no pattern are ignored.
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, tableRe)) {
            offset = std::stoull(m[1], nullptr, 16);
            version = 0;
            dirs.clear();
            files.clear();
            pathsReady = false;
        } else if (std::regex_search(line, m, versionRe) && version == 0) {
            version = std::stoi(m[1]);
        } else if (std::regex_search(line, m, dirRe)) {
            dirs[std::stoull(m[1])] = m[2];
        } else if (std::regex_search(line, m, fileRe)) {
            currentFile = std::stoull(m[1]);
            // The name and dir_index lines that follow carry no index of their own; currentFile
            // ties them to this entry.
            files[currentFile] = {"", 0};
        } else if (std::regex_search(line, m, nameRe)) {
            files[currentFile].first = m[1];
        } else if (std::regex_search(line, m, dirIndexRe)) {
            files[currentFile].second = std::stoull(m[1]);
        } else if (std::regex_match(line, m, rowRe)) {
            // Done once per table, since the heading of the next table clears pathsReady.
            if (!pathsReady) computePaths();
            const uint64_t file = std::stoull(m[4]);
            out[offset].push_back({std::stoull(m[1], nullptr, 16), file < paths.size() ? paths[file] : "",
                                   static_cast<uint32_t>(std::stoul(m[2])),
                                   m[5].str().find("end_sequence") != std::string::npos});
        }
    }
    return out;
}

class DwarfdumpCompare : public ::testing::TestWithParam<std::string> {};

TEST_P(DwarfdumpCompare, RowsMatchLlvmDwarfdump) {
    const std::string tool = elf_test::findTool("llvm-dwarfdump");
    if (tool.empty()) GTEST_SKIP() << "llvm-dwarfdump not installed";
    auto path = elf_test::fixtureObject(GetParam());
    if (!path) GTEST_SKIP() << GetParam() << ": toolchain piece missing";

    const Tables ours = readOurs(*path);
    // llvm-dwarfdump 14 cannot inflate zstd sections: compare with the object
    // the variant was compressed from.
    std::string reference = *path;
    if (GetParam() == "gcc-zstd") {
        auto plain = elf_test::fixtureObject("gcc-dwarf5-O2");
        if (!plain) GTEST_SKIP() << "uncompressed twin missing";
        // Tables are matched by their .debug_line offset, so the twin must hold the same tables at
        // the same offsets.
        reference = *plain;
    }
    const Tables theirs = readLlvm(tool, reference);
    // With no tables the loop below would check nothing and still pass.
    ASSERT_FALSE(ours.empty());
    size_t rowCount = 0;
    for (const auto& [offset, rows] : ours) {
        // The offset is printed in decimal here, while the tool's dump shows it in hex.
        SCOPED_TRACE("line table at " + std::to_string(offset));
        auto it = theirs.find(offset);
        ASSERT_NE(it, theirs.end());
        // Must come before the row loop, which indexes both vectors with the same i.
        ASSERT_EQ(rows.size(), it->second.size());
        for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], it->second[i]) << "row " << i;
        rowCount += rows.size();
    }
    // Guards against a pass on tables that are present but hold next to nothing.
    EXPECT_GT(rowCount, 10u);
    // Every table with rows belongs to a compile unit we walked.
    for (const auto& [offset, rows] : theirs) {
        if (!rows.empty()) {
            EXPECT_TRUE(ours.count(offset)) << "table at " << offset << " not read";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, DwarfdumpCompare, ::testing::ValuesIn(elf_test::allVariants()),
                         [](const auto& test) { return elf_test::variantTestName(test.param); });

}  // namespace
}  // namespace vantrel::elfparser

namespace vantrel::elfparser {
namespace {

// A function symbol covering the half-open range from start to end, where end is start plus size.
struct Func {
    uint64_t start = 0, end = 0, size = 0;
    std::string name;
};

// FUNC entries of .symtab outside UND, in table order, from readelf -sW.
std::vector<Func> readelfFunctions(const std::string& tool, const std::string& path) {
    std::vector<Func> out;
    std::istringstream in(elf_test::runTool(tool, {"-sW", path}));
    bool inSymtab = false;
    for (std::string line; std::getline(in, line);) {
        // readelf prints each symbol table under its own heading, so every heading switches
        // collection on or off. Without this, functions listed in another table as well would be
        // counted twice.
        if (line.rfind("Symbol table '", 0) == 0) {
            inSymtab = line.find("'.symtab'") != std::string::npos;
            continue;
        }
        if (!inSymtab) continue;
        std::istringstream f(line);
        std::string num, value, size, type, bind, vis, ndx, name;
        // Blank lines fail the extraction. The column heading "Num:" also ends in a colon and gets
        // through here, but the FUNC test below drops it.
        if (!(f >> num >> value >> size >> type >> bind >> vis >> ndx) || num.back() != ':') continue;
        // Takes the rest of the line instead of one word, so a name containing spaces stays whole;
        // only the single separating space is removed.
        std::getline(f, name);
        if (!name.empty() && name[0] == ' ') name.erase(0, 1);
        if (type != "FUNC" || ndx == "UND") continue;
        Func fn;
        fn.start = std::stoull(value, nullptr, 16);
        // The size may be printed in either base, so the prefix decides: "32" is read as 32 and
        // "0x186a0" as 100000.
        fn.size = size.rfind("0x", 0) == 0 ? std::stoull(size, nullptr, 16) : std::stoull(size);
        fn.end = fn.start + fn.size;
        fn.name = name;
        out.push_back(fn);
    }
    return out;
}

// Lower-case hex without a prefix or padding, as the expected body lines need it: 0x1a00 becomes
// "1a00".
std::string hexOf(uint64_t v) {
    std::ostringstream s;
    s << std::hex << v;
    return s.str();
}

// The symbol file body, derived independently: rows merged in table order,
// paired with the functions by the symbol file's rules.
std::vector<std::string> expectedBody(std::vector<Func> funcs, const Tables& tables) {
    // What is known about one address after merging: a path and the lowest and highest line seen
    // for it.
    struct Rec {
        std::string path;
        int32_t lo, hi;
    };
    std::map<uint64_t, Rec> recs;
    for (const auto& [offset, rows] : tables) {
        for (const auto& r : rows) {
            const auto line = static_cast<int32_t>(r.line);
            auto it = recs.find(r.address);
            if (it == recs.end()) {
                recs[r.address] = {r.path, line, line};
            } else if (it->second.path == r.path) {
                it->second.lo = std::min(it->second.lo, line);
                it->second.hi = std::max(it->second.hi, line);
            } else {
                it->second = {r.path, line, line};
            }
        }
    }
    // Stability matters for functions with the same start: they stay in symbol table order, and
    // the first one that takes rows makes the overlap check skip the others.
    std::stable_sort(funcs.begin(), funcs.end(), [](auto& a, auto& b) { return a.start < b.start; });
    std::vector<std::pair<uint64_t, Rec>> list(recs.begin(), recs.end());

    std::vector<std::string> out;
    // An output line whose end is not known yet. It is written once a later row or function, or
    // the end of the walk, settles where it stops.
    struct Pending {
        uint64_t start;
        std::string name, pos;
    };
    std::optional<Pending> pending;
    // Tab-separated start, end, name and position, then the name again; an unnamed function has no
    // fifth field.
    auto write = [&](uint64_t start, uint64_t end, const std::string& name, const std::string& pos) {
        out.push_back(hexOf(start) + "\t" + hexOf(end) + "\t" + name + "\t" + pos + (name.empty() ? "" : "\t" + name));
    };
    auto position = [](const Rec& r) {
        return (r.path.empty() ? "??" : r.path) + ":" +
               (r.lo == r.hi ? std::to_string(r.lo) : std::to_string(r.lo) + "-" + std::to_string(r.hi));
    };
    const Func* prev = nullptr;
    const Func* cur = nullptr;
    size_t ri = 0;
    // Walks functions and records together, both in address order. With functions 1000-1020 and
    // 1020-1030 and records at 1000, 1008 and 1020 (all hex), the output covers 1000-1008,
    // 1008-1020 and 1020-1030. The last line is closed after the loop.
    for (const auto& f : funcs) {
        if (ri >= list.size()) break;
        // Set before the skips below, so it is the last function looked at, even a skipped one.
        // The final write takes its end from here.
        cur = &f;
        // A function that starts inside the previous one with rows gets no output of its own.
        if (prev && f.start < prev->end) continue;
        if (f.end <= list[ri].first) {
            if (f.size == 0) continue;
            if (pending) write(pending->start, prev ? prev->end : pending->start, pending->name, pending->pos);
            pending.reset();
            write(f.start, f.end, f.name, "??:0");
            continue;
        }
        // ri is never moved back, so each record is consumed once. Records below the function's
        // start lie in a gap and never open an output line.
        for (; ri < list.size() && list[ri].first < f.end; ++ri) {
            if (list[ri].first >= f.start) {
                if (pending) write(pending->start, list[ri].first, pending->name, pending->pos);
                pending = Pending{list[ri].first, f.name, position(list[ri].second)};
            } else if (pending) {
                write(pending->start, f.end, pending->name, pending->pos);
                pending.reset();
            }
        }
        prev = &f;
    }
    if (pending) write(pending->start, cur ? cur->end : pending->start, pending->name, pending->pos);
    return out;
}

class SymbolFileCompare : public ::testing::TestWithParam<std::string> {};

TEST_P(SymbolFileCompare, BodyMatchesReadelfAndLlvmDwarfdump) {
    const std::string dwarfdump = elf_test::findTool("llvm-dwarfdump");
    const std::string readelf = elf_test::findTool("readelf");
    if (dwarfdump.empty() || readelf.empty()) GTEST_SKIP() << "llvm-dwarfdump or readelf not installed";
    auto path = elf_test::fixtureObject(GetParam());
    if (!path) GTEST_SKIP() << GetParam() << ": toolchain piece missing";

    const auto want = expectedBody(readelfFunctions(readelf, *path), readLlvm(dwarfdump, *path));
    ASSERT_GT(want.size(), 5u);

    test_support::TempDir tmp;
    // Parse writes its result to out.txt in the temporary directory, where the test reads it back.
    ElfParseOption opt{*path, "arm64-v8a", tmp.at("out.txt"), 0};
    // readelf shows names as stored: no demangler, whatever this build embeds.
    const llvmcxxfilt::defaultProvider none;
    llvmcxxfilt::testing::setProviderForTesting(&none);
    const bool parsed = Parse(opt).has_value();
    // Reset before the assertion below, which may leave the test early; the provider is a local
    // object, and the global setting must not outlive it.
    llvmcxxfilt::testing::setProviderForTesting(nullptr);
    ASSERT_TRUE(parsed);
    std::istringstream in(tmp.read("out.txt"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[5], "File Type: Shared object file");
    const std::vector<std::string> body(lines.begin() + 6, lines.end());
    EXPECT_EQ(body, want);
}

// A fixed choice of variants. gcc-zstd is not among them, so this test needs no uncompressed twin
// as a reference.
INSTANTIATE_TEST_SUITE_P(Variants, SymbolFileCompare,
                         ::testing::Values("gcc-dwarf4-O2", "gcc-dwarf5-O0", "clang-dwarf5-O2", "clang-i686",
                                           "clang-armv7-thumb", "clang-mips-be"),
                         [](const auto& test) { return elf_test::variantTestName(test.param); });

}  // namespace
}  // namespace vantrel::elfparser
