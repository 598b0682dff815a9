#include "internal/elfparser/job_memory.h"

#include <algorithm>
#include <vector>

#include "internal/elfparser/dwarf_info.h"
#include "internal/elfparser/line_merge.h"
#include "internal/platform/mapped_file.h"

namespace vantrel::elfparser {
namespace {

// Per section header: its entry and the per-section caches of ElfFile.
constexpr uint64_t kBytesPerSection = 128;
// Per symbol-table entry that may be a function: the entry as read
// (ElfSymbol), its record (funcInfo) and its name-table node with bucket.
constexpr uint64_t kBytesPerSymbol = sizeof(ElfSymbol) + sizeof(funcInfo) + 96;
// Display names are kept beside the stored ones; demangled, a name is most
// often within twice the length of its mangled form.
constexpr uint64_t kDisplayNamesPerNameByte = 2;
// Every line row takes at least one byte of line program, so .debug_line's
// size bounds the rows. Records in memory: the array and the buffer it is
// sorted through, plus the bounds of its runs; rows of the unit being
// folded: the same pair, with two arrays of run bounds.
constexpr uint64_t kBytesPerRecord = 2 * sizeof(lineInfo) + sizeof(size_t);
constexpr uint64_t kBytesPerRow = 2 * sizeof(CompactRow) + 2 * sizeof(size_t);
// Once records go to the scratch file: its write buffer, and a read buffer
// per run when they are read back.
constexpr uint64_t kSpillWriteBytes = uint64_t{1} << 20;
constexpr uint64_t kSpillReadBytesPerRun = (uint64_t{64} << 10) + 64;
// File paths, completed with their folders and kept once each: taken as a
// share of the line programs, which hold the tables they come from, and
// twice the shared path strings. Paths no record names any more are held
// until they are given back: at most as much again, and the allowance
// between two times.
constexpr uint64_t kLineBytesPerPathByte = 4;
constexpr uint64_t kPathCopies = 2;
constexpr uint64_t kPathsUntilGivenBack = 2;
// The plan of the compile units: a node per key in two ordered maps (a table
// key, and a pair of it with a folder) at once; and two bits per unit, which
// takes a dozen bytes at least.
constexpr uint64_t kBytesPerUnitPlanKey = 2 * 96;
constexpr uint64_t kMinUnitBytes = 12;

// Bytes a section has once read: its inflated size when compressed.
uint64_t contentSize(const ElfFile& file, const ElfSection* s) {
    if (s == nullptr || s->type == SHT_NOBITS) return 0;
    auto inflated = file.inflatedSize(*s);
    if (inflated && *inflated > 0) return *inflated;
    return s->size;
}

bool isCompressed(const ElfFile& file, const ElfSection* s) {
    if (s == nullptr) return false;
    auto inflated = file.inflatedSize(*s);
    return inflated && *inflated > 0;
}

const ElfSection* debugSection(const std::vector<const ElfSection*>& dwarf, std::string_view name) {
    const std::string legacy = ".z" + std::string(name.substr(1));
    for (const ElfSection* s : dwarf) {
        if (s->name == name || s->name == legacy) return s;
    }
    return nullptr;
}

}  // namespace

// The job's peak is bounded by the sum of what each of its steps holds, as
// the steps overlap at most partly:
//   - inflated copies of the compressed sections it reads (build-ID note,
//     symbol table and strings, debug sections), in total no more than the
//     file's inflation limit, which the job enforces before inflating;
//   - per symbol-table entry: the entry read, its function record and its
//     name-table node (every entry counted, as only the table is looked at);
//   - the names: display names beside the stored ones, and a copy of the
//     names the job keeps when the string table was an inflated copy;
//   - the plan of the compile units, which holds at most unitPlanKeys keys
//     at once and is let go before the line records are made; its two bits
//     per unit stay;
//   - the line records: at most `lines.runRecords` in memory (more go to the
//     scratch file), each with its sort buffer; the rows of the unit being
//     folded, at most `lines.unitRows`; both also bounded by the line
//     programs' bytes, as every row takes at least one, and records at an
//     address already held fold into it;
//   - once records are spilled, the scratch file's buffers;
//   - the file paths of the line tables: a path is completed only when a row
//     names it, and given back once no record does;
//   - kJobBaseBytes.
// Not counted: the object's own mapped pages (the page cache's, given back
// as the job goes), the header of the line table being read and line tables
// that several compile units share (kept decoded until the last of them: a
// compiler writes one per unit), and a demangler's child process.
uint64_t estimateJobMemory(const ElfFile& file, const LineBudget& lines) {
    uint64_t total = kJobBaseBytes + kBytesPerSection * file.sections().size();

    const std::vector<const ElfSection*> dwarf = dwarfSectionsOf(file);
    std::vector<const ElfSection*> read = dwarf;
    read.push_back(file.findSection(".note.gnu.build-id"));
    read.push_back(file.symbolTable());
    read.push_back(file.symbolStrings());
    std::erase(read, nullptr);
    std::ranges::sort(read, {}, &ElfSection::index);
    read.erase(std::ranges::unique(read, {}, &ElfSection::index).begin(), read.end());
    uint64_t inflated = 0;
    for (const ElfSection* s : read) {
        if (isCompressed(file, s)) inflated += contentSize(file, s);
    }
    total += std::min(inflated, file.inflateLimit());

    const ElfSection* symtab = file.symbolTable();
    const uint64_t entrySize = file.elfClass() == 2 ? 24 : 16;
    const uint64_t symbols = contentSize(file, symtab) / entrySize;
    const uint64_t names = contentSize(file, file.symbolStrings());
    total += symbols * kBytesPerSymbol + names * kDisplayNamesPerNameByte;
    if (isCompressed(file, file.symbolStrings())) total += names;

    const uint64_t lineBytes = contentSize(file, debugSection(dwarf, ".debug_line"));
    if (lineBytes == 0) return total;
    const uint64_t records = std::min<uint64_t>(lineBytes, lines.runRecords);
    const uint64_t rows = std::min<uint64_t>(lineBytes, lines.unitRows);
    uint64_t merge = records * kBytesPerRecord + rows * kBytesPerRow;
    if (lineBytes > lines.runRecords) {
        const uint64_t runs = lineBytes / std::max<uint64_t>(lines.runRecords, 1) + 1;
        merge += kSpillWriteBytes + runs * kSpillReadBytesPerRun;
    }
    const uint64_t keptPaths =
        lineBytes / kLineBytesPerPathByte + kPathCopies * contentSize(file, debugSection(dwarf, ".debug_line_str"));
    merge += kPathsUntilGivenBack * keptPaths + kPathBytesBetweenGivingBack;

    const uint64_t infoBytes = contentSize(file, debugSection(dwarf, ".debug_info"));
    const uint64_t plan = unitPlanKeys(infoBytes) * kBytesPerUnitPlanKey;
    total += std::max(plan, merge) + infoBytes / kMinUnitBytes * 2 / 8;
    return total;
}

uint64_t estimateJobMemory(const std::string& path) {
    auto mapped = platform::MappedFile::open(path);
    if (!mapped) return kJobBaseBytes;
    auto file = ElfFile::parse(mapped->bytes());
    const uint64_t estimate = file ? estimateJobMemory(*file, lineBudget()) : kJobBaseBytes;
    // Only the headers were read; a close failure here loses nothing.
    (void)mapped->close();
    return estimate;
}

}  // namespace vantrel::elfparser
