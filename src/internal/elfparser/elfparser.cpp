#include "internal/elfparser/elfparser.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "embed/llvmcxxfilt/llvmcxxfilt.h"
#include "internal/elfparser/byte_reader.h"
#include "internal/elfparser/demangle.h"
#include "internal/elfparser/dwarf_line.h"
#include "internal/elfparser/line_merge.h"
#include "internal/elfparser/writer.h"
#include "internal/logger/logger.h"
#include "internal/platform/mapped_file.h"
#include "internal/util/file.h"

namespace vantrel::elfparser {

util::Status loadBuildId(ElfFile& file, parsedElf& elf) {
    const ElfSection* sec = file.findSection(".note.gnu.build-id");
    if (sec == nullptr) return util::fail("no buildId section");
    auto data = file.sectionData(*sec);
    if (!data) {
        return util::fail("read buildId section failed, error:: " + data.error().message, data.error().sysErrno);
    }
    // The note header is not parsed: the build ID is taken as the last 16 bytes.
    if (data->size() < 16) return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(32);
    for (uint8_t b : data->subspan(data->size() - 16)) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0xf]);
    }
    elf.buildId = std::move(hex);
    return {};
}

util::Status checkInflationBudget(const ElfFile& file) {
    std::vector<const ElfSection*> planned = dwarfSectionsOf(file);
    planned.push_back(file.findSection(".note.gnu.build-id"));
    planned.push_back(file.symbolTable());
    planned.push_back(file.symbolStrings());
    std::erase(planned, nullptr);
    std::ranges::sort(planned, {}, &ElfSection::index);
    planned.erase(std::ranges::unique(planned, {}, &ElfSection::index).begin(), planned.end());

    const uint64_t limit = file.inflateLimit();
    uint64_t total = 0;
    for (const ElfSection* s : planned) {
        // A header that cannot be read fails when the section is read.
        auto size = file.inflatedSize(*s);
        if (size) total += std::min(*size, limit + 1 - std::min(total, limit + 1));
    }
    if (total <= limit) return {};
    return util::fail("the compressed sections declare more than " + std::to_string(limit) +
                      " bytes in total once inflated, the limit for a file of " + std::to_string(file.image().size()) +
                      " bytes");
}

void keepSymbolNames(ElfFile& file, std::vector<ElfSymbol>& symbols, std::string& store) {
    // The entries were copied out; an inflated symbol table is not needed again.
    if (const ElfSection* symtab = file.symbolTable()) file.releaseInflated(*symtab);
    const ElfSection* strtab = file.symbolStrings();
    if (strtab == nullptr || !file.holdsInflated(*strtab)) return;

    std::unordered_map<std::string_view, size_t> at;  // distinct name -> offset in store
    uint64_t bytes = 0;
    for (const ElfSymbol& sym : symbols) {
        if (at.try_emplace(sym.name, 0).second) bytes += sym.name.size();
    }
    // Names at overlapping offsets can add up to far more than the table.
    auto table = file.sectionData(*strtab);
    if (!table || bytes > table->size()) return;
    store.clear();
    store.reserve(static_cast<size_t>(bytes));
    for (auto& [name, offset] : at) {
        offset = store.size();
        store.append(name);
    }
    for (ElfSymbol& sym : symbols) sym.name = std::string_view(store).substr(at.at(sym.name), sym.name.size());
    file.releaseInflated(*strtab);
}

namespace {

// The bytes of the symbol table's string table as stored in the file (for
// a compressed one the names were copied out, and these bytes are not read
// again); nothing when there is none or it lies outside the file.
std::span<const uint8_t> symbolNameBytes(const ElfFile& file) {
    const ElfSection* strtab = file.symbolStrings();
    const std::span<const uint8_t> image = file.image();
    if (strtab == nullptr || strtab->offset > image.size() || strtab->size > image.size() - strtab->offset) return {};
    return image.subspan(static_cast<size_t>(strtab->offset), static_cast<size_t>(strtab->size));
}

// Every name starts out as its own display name. The table holds this marker
// for that instead of a copy of each name (template names run to hundreds of
// bytes; the copies were a fifth of a job's memory): a line feed, which no
// demangler output line can be, as the output is split at them.
const std::string kUnchanged = "\n";

}  // namespace

void takeFunctions(const std::vector<ElfSymbol>& symbols, NameTable* names, parsedElf& elf) {
    if (names) names->reserve(symbols.size());
    elf.funcInfos.reserve(symbols.size());
    for (const ElfSymbol& sym : symbols) {
        if ((sym.info & 0xf) != STT_FUNC || sym.shndx == 0) continue;
        if (names) names->try_emplace(sym.name, kUnchanged);
        elf.funcInfos.push_back(funcInfo{sym.value, sym.value + sym.size, sym.name, sym.name, sym.size});
    }
}

void sortFunctions(const NameTable& names, parsedElf& elf) {
    // Stable, so aliases at one address keep symbol-table order and the output is deterministic.
    std::stable_sort(elf.funcInfos.begin(), elf.funcInfos.end(),
                     [](const funcInfo& a, const funcInfo& b) { return a.startAddress < b.startAddress; });
    // funcInfo::demangledName already views the name; look names up only when
    // the demangler replaced any.
    if (std::ranges::none_of(names, [](const auto& e) { return e.second != kUnchanged; })) return;
    for (auto& f : elf.funcInfos) {
        if (auto it = names.find(f.name); it != names.end() && it->second != kUnchanged) {
            f.demangledName = it->second;
        }
    }
}

namespace {

// What decoding a line table gives depends on the table and on the unit
// fields that its header reader uses.
struct tableKey {
    uint64_t offset = 0;
    uint8_t addrSize = 0;
    bool dwarf64 = false;
    std::optional<uint64_t> strOffsetsBase;
    auto operator<=>(const tableKey&) const = default;
};

// What a unit contributes also depends on its compilation directory, which
// completes the paths of DWARF 2 to 4 tables (empty for DWARF 5, which does
// not use it).
struct unitKey {
    tableKey table;
    std::string_view compDir;
    auto operator<=>(const unitKey&) const = default;
};

tableKey tableKeyOf(const UnitEntry& unit) {
    return {*unit.stmtList, unit.header.addrSize, unit.header.dwarf64, unit.strOffsetsBase};
}

// The version field of the table at `offset`, without reading the rest of
// its header; 0 when it cannot be read (the header reader reports why).
uint16_t peekLineVersion(const DwarfSections& dw, uint64_t offset) {
    if (offset >= dw.line.size()) return 0;
    ByteReader r(dw.line, dw.bigEndian);
    r.seek(static_cast<size_t>(offset));
    if (r.u32() == dwarf::kDwarf64Escape) r.u64();
    const uint16_t version = r.u16();
    return r.failed() ? 0 : version;
}

unitKey unitKeyOf(const DwarfSections& dw, const UnitEntry& unit) {
    unitKey key{tableKeyOf(unit), unit.compDir};
    if (peekLineVersion(dw, *unit.stmtList) >= 5) key.compDir = {};
    return key;
}

using ReleaseFn = std::function<void(std::span<const uint8_t>)>;

// One decoded row, its file as the table numbers it at that point of the
// program (kNoFile: an index that named no file then).
struct tableRow {
    uint64_t address = 0;
    uint32_t file = 0;
    int32_t line = 0;
};
constexpr uint32_t kNoFile = ~uint32_t{0};

// A table decoded once for all the units that name it.
struct decodedTable {
    LineTableHeader header;
    std::vector<tableRow> rows;
    std::vector<std::pair<std::string_view, uint64_t>> defined;  // DW_LNE_define_file, in order
};

// Where the units of the object stop: how many compile units with a line
// table come before the end (or before a unit that cannot be read), and for
// each of them whether it is the last to name its table and whether its
// contribution comes last.
struct unitPlan {
    size_t units = 0;
    std::optional<util::Error> walkError;
    std::vector<bool> lastUse;
    std::vector<bool> lastMerge;
};

// Every row takes at least one byte of line program, so rows merged from
// stored tables stay within this multiple of .debug_line unless a table is
// named from that many compilation directories: far more than any compiler
// writes, and the bound keeps a crafted file's work linear in its size.
constexpr uint64_t kRemergedRowsPerLineByte = 64;

// Reading a unit's first bytes maps in a whole neighbourhood of pages of
// .debug_info; over thousands of units that adds up to tens of megabytes,
// so they are let go every so many units, once the walk has gone past a
// neighbourhood's worth (tiny units share their pages, and letting pages go
// costs every processor a flush).
constexpr size_t kUnitsBetweenReleases = 32;
constexpr uint64_t kInfoBytesBetweenReleases = uint64_t{256} << 10;

// Calls `each(unit, index)` for every compile unit with a line table, in
// order, counting them in plan.units; a unit that cannot be read ends the
// walk in plan.walkError.
template <class Each>
void walkLineUnits(const DwarfSections& dw, const ReleaseFn& release, unitPlan& plan, Each&& each) {
    plan.units = 0;
    plan.walkError.reset();
    UnitWalker walker(dw);
    UnitEntry unit;
    uint64_t releasedAt = 0;
    for (size_t walked = 1;; ++walked) {
        if (release && walked % kUnitsBetweenReleases == 0 &&
            unit.header.offset >= releasedAt + kInfoBytesBetweenReleases) {
            release(dw.info);
            releasedAt = unit.header.offset;
        }
        auto more = walker.next(unit);
        if (!more) {
            plan.walkError = more.error();
            break;
        }
        if (!*more) break;
        // A compile unit without a line table contributes no rows.
        if (unit.tag != dwarf::DW_TAG_compile_unit || !unit.stmtList || !dw.hasLine) continue;
        each(unit, plan.units);
        ++plan.units;
    }
}

// Spreads keys over the parts of a plan. Seeded anew each time (from the
// clock and where this plan lies in memory), so that no file can put its
// keys in one part on purpose; which part a key falls in changes only the
// work, never the plan.
class KeyParts {
public:
    explicit KeyParts(size_t parts) : parts_(parts) {
        const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        seed_ = mix(now ^ mix(reinterpret_cast<uintptr_t>(this)));
    }
    size_t of(const tableKey& k) const { return parts_ == 1 ? 0 : partOf(tableHash(k)); }
    size_t of(const unitKey& k) const {
        if (parts_ == 1) return 0;
        uint64_t h = tableHash(k.table);
        for (size_t at = 0; at < k.compDir.size(); at += 8) {
            uint64_t chunk = 0;
            std::memcpy(&chunk, k.compDir.data() + at, std::min<size_t>(8, k.compDir.size() - at));
            h = mix(h ^ chunk);
        }
        return partOf(mix(h ^ k.compDir.size()));
    }

private:
    static uint64_t mix(uint64_t x) {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9u;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebu;
        return x ^ (x >> 31);
    }
    uint64_t tableHash(const tableKey& k) const {
        uint64_t h = mix(seed_ ^ k.offset);
        h = mix(h ^ (uint64_t{k.addrSize} << 1 | uint64_t{k.dwarf64}));
        return mix(h ^ (k.strOffsetsBase ? *k.strOffsetsBase + 1 : 0));
    }
    size_t partOf(uint64_t h) const { return static_cast<size_t>(h % parts_); }

    size_t parts_;
    uint64_t seed_ = 0;
};

// The plan in `parts` walks, each keeping the last unit of the tables and
// contributions whose keys fall in its part; false when a part held more
// than `maxKeys` keys of either kind.
bool planInParts(const DwarfSections& dw, const ReleaseFn& release, size_t parts, size_t maxKeys, unitPlan& plan) {
    const KeyParts keyParts(parts);
    for (size_t part = 0; part < parts; ++part) {
        std::map<tableKey, size_t> tables;
        std::map<unitKey, size_t> contributions;
        bool fits = true;
        walkLineUnits(dw, release, plan, [&](const UnitEntry& unit, size_t i) {
            if (!fits) return;
            if (const tableKey tk = tableKeyOf(unit); keyParts.of(tk) == part) tables[tk] = i;
            if (const unitKey uk = unitKeyOf(dw, unit); keyParts.of(uk) == part) contributions[uk] = i;
            fits = tables.size() <= maxKeys && contributions.size() <= maxKeys;
        });
        if (!fits) return false;
        if (part == 0) {
            plan.lastUse.assign(plan.units, false);
            plan.lastMerge.assign(plan.units, false);
        }
        for (const auto& [key, i] : tables) plan.lastUse[i] = true;
        for (const auto& [key, i] : contributions) plan.lastMerge[i] = true;
    }
    return true;
}

// A job holds the keys of its plan in ordered maps; the plan of an object
// with more units than unitPlanKeys allows takes several walks over them,
// each over the keys of one part, so the keys held stay within that bound
// however small the units are.
unitPlan planUnits(const DwarfSections& dw, const ReleaseFn& release) {
    const size_t maxKeys = static_cast<size_t>(unitPlanKeys(dw.info.size()));
    unitPlan plan;
    if (planInParts(dw, release, 1, maxKeys, plan)) return plan;
    // The first walk counted the units: parts of half the bound each on
    // average, more when the keys fall unevenly.
    size_t parts = std::bit_ceil(2 * (plan.units / maxKeys + 1));
    while (!planInParts(dw, release, parts, maxKeys, plan)) parts *= 2;
    return plan;
}

}  // namespace

uint64_t unitPlanKeys(uint64_t infoBytes) { return std::max(kMinUnitPlanKeys, infoBytes / kInfoBytesPerUnitPlanKey); }

namespace testing {
namespace {
LineBudget g_lineBudget;
}
void setLineBudget(LineBudget budget) { g_lineBudget = budget; }
}  // namespace testing

LineBudget lineBudget() { return testing::g_lineBudget; }

namespace {

using LineResult = std::expected<void, LineFailure>;

std::unexpected<LineFailure> failAt(LineStage stage, util::Error e) {
    return std::unexpected(LineFailure{stage, std::move(e)});
}

// The steps of collectLineInfos over one object: each unit's table is either
// decoded straight into the merge, or decoded once and kept for the later
// units that name it too.
//
// A file's path is completed (with its folder and the unit's compilation
// folder) and interned only when a row of the contribution first names it: a
// table lists every file its rows could name, and a table named from many
// compilation folders would otherwise complete every file once per folder.
// Paths that no record names any more (a later contribution replaced them)
// are given back now and then, so the paths held follow the records held.
class LineCollector {
public:
    LineCollector(const DwarfSections& dw, parsedElf& elf, const ReleaseFn& release, const LineBudget& budget)
        : dw_(dw),
          release_(release),
          elf_(elf),
          spill_(std::make_shared<SpilledRecords>()),
          merger_(elf.lineInfos, spill_.get(), budget.runRecords, budget.unitRows),
          interner_(elf.fileNames) {
        remergeLimit_ = kRemergedRowsPerLineByte * std::max<uint64_t>(dw.line.size(), 1);
    }

    LineResult start() {
        // Room for the records up front (every row takes at least one byte of
        // program): growing by copying would hold two arrays at the peak.
        merger_.expectRecords(dw_.line.size());
        auto id = interner_.intern("");
        if (!id) return failAt(LineStage::Walk, id.error());
        emptyPath_ = *id;
        return {};
    }

    // One compile unit with a line table; `i` counts such units.
    LineResult unit(const UnitEntry& unit, size_t i, const unitPlan& plan) {
        const tableKey tk = tableKeyOf(unit);
        const bool lastUse = plan.lastUse[i];
        const bool merge = plan.lastMerge[i];
        auto known = tables_.find(tk);
        // The only unit left that names this table: its rows go straight into
        // the merge, as they are decoded.
        if (known == tables_.end() && lastUse) {
            if (auto st = mergeAsDecoded(unit, tk); !st) return st;
            givePathsBack();
            return {};
        }
        if (known == tables_.end()) {
            auto table = decodeForLater(unit, tk);
            if (!table) return std::unexpected(table.error());
            known = tables_.emplace(tk, std::move(*table)).first;
        }
        if (merge) {
            if (auto st = mergeStored(known->second, unit.compDir); !st) return st;
            givePathsBack();
        }
        if (lastUse) tables_.erase(known);
        return {};
    }

    LineResult finish() {
        // Records that did not fit in memory are read back while writing.
        if (auto st = merger_.finish(); !st) return failAt(LineStage::ReadEntry, st.error());
        if (spill_->runs() > 0) elf_.spilledLineInfos = spill_;
        return {};
    }

private:
    using DefinedFiles = std::vector<std::pair<std::string_view, uint64_t>>;  // DW_LNE_define_file, in order

    LineResult mergeAsDecoded(const UnitEntry& unit, const tableKey& tk) {
        auto header = parseLineTableHeader(dw_, tk.offset, unit);
        if (!header) return failAt(LineStage::CreateReader, header.error());
        DefinedFiles defined;
        beginContribution(*header, unit.compDir, defined);
        merger_.expectRows(header->end - header->programOffset);
        auto st = runLineProgram(
            dw_, *header,
            [&](const LineRow& row) {
                merger_.add(row.address, fileId(row.file), static_cast<int32_t>(static_cast<uint32_t>(row.line)));
            },
            [&](std::string_view path, uint64_t dir) {
                defined.emplace_back(path, dir);
                ++named_;
            });
        // A path that could not be interned fails the contribution as it
        // would have before its program ran (a file of the header) or after
        // (a file the program defines).
        if (pathFailure_ && pathFailure_->stage == LineStage::CreateReader) return std::unexpected(*pathFailure_);
        if (!st) return failAt(LineStage::ReadEntry, st.error());
        if (pathFailure_) return std::unexpected(*pathFailure_);
        merger_.endUnit();
        releaseTable(*header);
        return {};
    }

    std::expected<decodedTable, LineFailure> decodeForLater(const UnitEntry& unit, const tableKey& tk) const {
        auto header = parseLineTableHeader(dw_, tk.offset, unit);
        if (!header) return failAt(LineStage::CreateReader, header.error());
        decodedTable table{std::move(*header), {}, {}};
        const LineTableHeader& h = table.header;
        size_t named = headerFileCount(h);
        auto st = runLineProgram(
            dw_, h,
            [&](const LineRow& row) {
                const uint32_t file = row.file < named ? static_cast<uint32_t>(row.file) : kNoFile;
                table.rows.push_back({row.address, file, static_cast<int32_t>(static_cast<uint32_t>(row.line))});
            },
            [&](std::string_view path, uint64_t dir) {
                table.defined.emplace_back(path, dir);
                ++named;
            });
        if (!st) return failAt(LineStage::ReadEntry, st.error());
        releaseTable(h);
        return table;
    }

    LineResult mergeStored(const decodedTable& t, std::string_view compDir) {
        // Units with different compilation directories each merge the shared
        // rows again (their paths differ): bounded, or a crafted file of many
        // units over one large table takes hours.
        remerged_ += t.rows.size();
        if (remerged_ > remergeLimit_) {
            return failAt(LineStage::ReadEntry,
                          util::Error("shared line tables are merged more than " + std::to_string(remergeLimit_) +
                                      " rows for " + std::to_string(dw_.line.size()) + " bytes of line programs"));
        }
        beginContribution(t.header, compDir, t.defined);
        named_ += t.defined.size();
        merger_.expectRows(t.rows.size());
        for (const tableRow& r : t.rows) {
            const uint32_t file = r.file == kNoFile ? emptyPath_ : fileId(r.file);
            if (pathFailure_) return std::unexpected(*pathFailure_);
            merger_.add(r.address, file, r.line);
        }
        merger_.endUnit();
        return {};
    }

    void beginContribution(const LineTableHeader& header, std::string_view compDir, const DefinedFiles& defined) {
        header_ = &header;
        compDir_ = compDir;
        defined_ = &defined;
        headerFiles_ = headerFileCount(header);
        named_ = headerFiles_;
        pathFailure_.reset();
        // A new generation makes every file index of the last contribution unknown.
        if (++generation_ == 0) {
            std::ranges::fill(fileIds_, 0);
            generation_ = 1;
        }
    }

    // The path index of the file the current contribution's program numbers
    // `file` at this point (an index past the files named so far: the empty
    // path), completed and interned the first time.
    uint32_t fileId(uint64_t file) {
        if (file >= named_) return emptyPath_;
        const auto at = static_cast<size_t>(file);
        if (at >= fileIds_.size()) fileIds_.resize(std::max<size_t>(at + 1, named_), 0);
        uint64_t& known = fileIds_[at];
        if (known >> 32 == generation_) return static_cast<uint32_t>(known);
        const bool inHeader = file < headerFiles_;
        std::string path;
        if (inHeader) {
            path = completeFilePath(*header_, compDir_, file);
        } else {
            const auto& [name, dir] = (*defined_)[at - headerFiles_];
            path = completeDefinedFile(*header_, compDir_, name, dir);
        }
        auto id = interner_.intern(std::move(path));
        if (!id) {
            if (!pathFailure_) {
                pathFailure_ = LineFailure{inHeader ? LineStage::CreateReader : LineStage::ReadEntry, id.error()};
            }
            return emptyPath_;
        }
        known = (uint64_t{generation_} << 32) | *id;
        return *id;
    }

    // Gives back the paths that no record names any more, once the paths
    // held have grown by kPathBytesBetweenGivingBack, and by as much as was
    // kept last time, since then: the paths held stay within twice those
    // kept and that allowance, and each time costs no more than the paths
    // interned since the last.
    void givePathsBack() {
        const uint64_t due = std::max(kPathBytesBetweenGivingBack, keptPathBytes_);
        if (interner_.bytes() < keptPathBytes_ + due) return;
        std::vector<bool> named(interner_.slots(), false);
        named[emptyPath_] = true;
        merger_.markFiles(named);
        interner_.keepOnly(named);
        keptPathBytes_ = interner_.bytes();
    }

    void releaseTable(const LineTableHeader& header) const {
        if (!release_) return;
        // Only a few bytes per unit are read outside .debug_line, but the
        // system maps whole neighbourhoods of pages around each read.
        release_(dw_.line.subspan(static_cast<size_t>(header.offset), static_cast<size_t>(header.end - header.offset)));
        release_(dw_.info);
        release_(dw_.str);
        release_(dw_.lineStr);
        release_(dw_.strOffsets);
    }

    const DwarfSections& dw_;
    const ReleaseFn& release_;
    parsedElf& elf_;
    std::shared_ptr<SpilledRecords> spill_;
    LineMerger merger_;
    PathInterner interner_;
    uint32_t emptyPath_ = 0;
    uint64_t keptPathBytes_ = 0;  // what the paths held took after they were last given back
    // The contribution being merged (set by beginContribution, read only
    // while it is merged): its table, compilation folder and the files its
    // program defines.
    const LineTableHeader* header_ = nullptr;
    std::string_view compDir_;
    const DefinedFiles* defined_ = nullptr;
    size_t headerFiles_ = 0;
    size_t named_ = 0;  // file indexes named so far
    // Per file index: the generation it was interned in (high half) and its
    // path index (low half).
    std::vector<uint64_t> fileIds_;
    uint32_t generation_ = 0;
    std::optional<LineFailure> pathFailure_;
    std::map<tableKey, decodedTable> tables_;  // decoded tables that later units still name
    uint64_t remerged_ = 0;
    uint64_t remergeLimit_ = 0;
};

}  // namespace

// Units may share one line table (DW_AT_stmt_list): each table is decoded
// once. Merging rows is not idempotent across other units (a later unit's
// row from another file replaces a record), but merging the same rows twice
// in a row changes nothing, and neither does an earlier merge of rows that
// come again later unless something in between replaced them, in which case
// the later merge decides anyway. So merging each distinct contribution once,
// at its last occurrence, gives the records of merging every unit in order.
std::expected<void, LineFailure> collectLineInfos(const DwarfSections& dw, parsedElf& elf, const ReleaseFn& release) {
    const unitPlan plan = planUnits(dw, release);
    if (release) release(dw.info);
    LineCollector collector(dw, elf, release, testing::g_lineBudget);
    if (auto st = collector.start(); !st) return st;
    UnitWalker walker(dw);
    UnitEntry unit;
    for (size_t index = 0; index < plan.units;) {
        auto more = walker.next(unit);
        if (!more) return failAt(LineStage::Walk, more.error());
        if (!*more) break;
        if (unit.tag != dwarf::DW_TAG_compile_unit || !unit.stmtList || !dw.hasLine) continue;
        if (auto st = collector.unit(unit, index++, plan); !st) return st;
    }
    if (plan.walkError) return failAt(LineStage::Walk, *plan.walkError);
    return collector.finish();
}

namespace testing {
namespace {
std::function<void(const std::string&)> g_afterMap;
}
void setAfterMap(std::function<void(const std::string& path)> hook) { g_afterMap = std::move(hook); }
}  // namespace testing

util::Status Parse(const ElfParseOption& option) {
    PassOver ignored = PassOver::None;
    return Parse(option, ignored);
}

namespace {

// The steps of one job over a mapped object, each logging its own failure.
// Every step ends in a check for truncation: a file truncated while it is
// read reads as zeros where it vanished (see MappedFile), and whatever a step
// then makes of the zeros, the job fails with that error instead, logged as
// a failure to read the object.
class SymbolJob {
public:
    SymbolJob(const ElfParseOption& option, platform::MappedFile& mapped, PassOver& passOver)
        : option_(option), path_(option.FilePath), mapped_(mapped), passOver_(passOver) {}

    // The ELF headers, the inflation budget and the build ID.
    util::Result<ElfFile> readHeaders(parsedElf& elf) {
        auto file = ElfFile::parse(mapped_.bytes());
        if (!file) {
            if (auto e = truncated()) return std::unexpected(*e);
            if (!hasElfMagic(mapped_.bytes())) passOver_ = PassOver::NotElf;
            logger::Error("read elf file error, filePath: ", path_, ", error: ", file.error());
            return std::unexpected(file.error());
        }
        if (auto st = checkInflationBudget(*file); !st) {
            if (auto e = truncated()) return std::unexpected(*e);
            logger::Error("read elf file error, filePath: ", path_, ", error: ", st.error());
            return std::unexpected(st.error());
        }
        elf.elfClass = file->elfClass();
        elf.fileType = file->type();
        if (auto st = loadBuildId(*file, elf); !st) {
            if (auto e = truncated()) return std::unexpected(*e);
            logger::Error("fail to read buildId, filePath:", path_, ", error:", st.error());
            return std::unexpected(st.error());
        }
        return file;
    }

    // The functions, sorted, with their display names (in `names` where the
    // demangler changed them).
    util::Status readFunctions(ElfFile& file, parsedElf& elf, NameTable& names) {
        auto symbols = file.functionSymbols(releaser());
        if (!symbols) {
            if (auto e = truncated()) return std::unexpected(*e);
            logger::Info("fail to read symbols, ignore file. filePath: ", path_, ", error: ", symbols.error());
            passOver_ = PassOver::NoSymbols;
            return std::unexpected(symbols.error());
        }
        keepSymbolNames(file, *symbols, elf.names);
        // Without a demangler every name is its own display name: no table, so
        // the names are not hashed (which reads every one of them) and the
        // table's memory is not spent.
        const bool canDemangle = llvmcxxfilt::GetLLVMCxxFilt().GetBinData().has_value();
        takeFunctions(*symbols, canDemangle ? &names : nullptr, elf);
        symbols->clear();
        symbols->shrink_to_fit();
        // The symbol table is not read again, and the names are read again only
        // by the writer, much later: their pages need not stay resident meanwhile.
        nameBytes_ = symbolNameBytes(file);
        for (const auto& sec : file.sections()) {
            if (sec.type != SHT_SYMTAB) continue;
            if (auto data = file.sectionData(sec)) mapped_.release(*data);
            break;
        }
        demangle(names, option_.DemangleBatchSize);
        sortFunctions(names, elf);
        mapped_.release(nameBytes_);
        return {};
    }

    // The merged line records.
    util::Status readLines(ElfFile& file, parsedElf& elf) {
        auto dwarf = loadDwarfSections(file);
        if (!dwarf) {
            if (auto e = truncated()) return std::unexpected(*e);
            if (!hasDebugInfo(file)) passOver_ = PassOver::NoDebugInfo;
            return std::unexpected(dwarf.error());
        }
        if (auto lines = collectLineInfos(*dwarf, elf, releaser()); !lines) {
            if (auto e = truncated()) return std::unexpected(*e);
            logLineFailure(lines.error());
            return std::unexpected(lines.error().error);
        }
        // The debug sections are done with before the writer runs.
        for (auto range : {dwarf->info, dwarf->abbrev, dwarf->line, dwarf->str, dwarf->lineStr, dwarf->strOffsets}) {
            mapped_.release(range);
        }
        if (auto e = truncated()) return std::unexpected(*e);
        return {};
    }

    util::Status write(const parsedElf& elf) {
        if (auto st = writeSymbolFile(option_, elf, [&] { mapped_.release(nameBytes_); }); !st) return st;
        // The writer reads the names from the mapping too.
        if (mapped_.changed()) {
            (void)util::RemoveFileIfExists(option_.OutPath);
            return std::unexpected(*truncated());
        }
        return {};
    }

private:
    std::optional<util::Error> truncated() const {
        if (!mapped_.changed()) return std::nullopt;
        util::Error e(path_ + ": file was truncated while it was read");
        logger::Error("read elf file error, filePath: ", path_, ", error: ", e);
        return e;
    }

    ReleaseFn releaser() const {
        return [this](std::span<const uint8_t> r) { mapped_.release(r); };
    }

    void logLineFailure(const LineFailure& f) const {
        switch (f.stage) {
            case LineStage::Walk: logger::Error("fail to read DWARF, filePath:", path_, ", error:", f.error); break;
            case LineStage::CreateReader:
                logger::Error("fail to create DWARF lineReader, filePath:", path_, ", error:", f.error);
                break;
            case LineStage::ReadEntry:
                logger::Error("failed to read DWARF line entry, filePath:", path_, ", error:", f.error);
                break;
        }
    }

    const ElfParseOption& option_;
    const std::string& path_;
    platform::MappedFile& mapped_;
    PassOver& passOver_;
    std::span<const uint8_t> nameBytes_;  // the mapped string table of the function names
};

}  // namespace

util::Status Parse(const ElfParseOption& option, PassOver& passOver) {
    const std::string& path = option.FilePath;
    passOver = PassOver::None;

    if (auto st = platform::statPath(path); !st && st.error().isNotExist()) {
        logger::Warn("elf file not found:", path);
        return st;
    }

    auto opened = platform::MappedFile::open(path);
    if (!opened) {
        logger::Warn("open elf file error, filePath:", path, ", error:", opened.error());
        return std::unexpected(opened.error());
    }
    platform::MappedFile& mapped = *opened;
    // The file stays open until the job returns, the writer included.
    struct Closer {
        platform::MappedFile& file;
        const std::string& path;
        ~Closer() {
            if (auto st = file.close(); !st) {
                logger::Error("close elf file error, filePath:", path, ", error:", st.error());
            }
        }
    } closer{mapped, path};
    if (testing::g_afterMap) testing::g_afterMap(path);

    SymbolJob job(option, mapped, passOver);
    parsedElf elf;
    auto file = job.readHeaders(elf);
    if (!file) return std::unexpected(file.error());
    NameTable names;  // display names the records view: kept until the file is written
    if (auto st = job.readFunctions(*file, elf, names); !st) return st;
    if (auto st = job.readLines(*file, elf); !st) return st;
    return job.write(elf);
}

}  // namespace vantrel::elfparser
