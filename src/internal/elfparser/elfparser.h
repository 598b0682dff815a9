// One ELF shared object into one symbol file: build ID, function symbols,
// merged DWARF line rows, demangled names.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "internal/elfparser/dwarf_info.h"
#include "internal/elfparser/elf_file.h"
#include "internal/elfparser/line_merge.h"
#include "internal/elfparser/records.h"
#include "internal/util/error.h"

namespace vantrel::elfparser {

// The whole job; no error once the symbol file step was reached, unless the
// symbol file could not be written completely (then no file is left).
util::Status Parse(const ElfParseOption& option);

// Objects that a job passes over without anything having gone wrong: no ELF
// object at all, one stripped of its static symbol table, or one without
// debug information. The job still returns its error.
enum class PassOver { None, NotElf, NoSymbols, NoDebugInfo };
// Parse, also telling whether a returned error only passes the object over.
util::Status Parse(const ElfParseOption& option, PassOver& passOver);

// Sets elf.buildId from the last 16 bytes of ".note.gnu.build-id" (left
// empty when the section is shorter); "no buildId section" without one.
util::Status loadBuildId(ElfFile& file, parsedElf& elf);

// Fails when the compressed sections this job reads (build-ID note, symbol
// table and its strings, debug sections) declare more inflated bytes in total
// than ElfFile::inflateLimit(): checked before anything is inflated, as
// sections of a crafted file can all point at one small stream.
util::Status checkInflationBudget(const ElfFile& file);

// Copies the names of `symbols` into `store` when they view an inflated
// string table and frees the inflated symbol and string tables, so only the
// names the job keeps stay in memory. The string table is kept (and the
// names left alone) when the distinct names would take more room than it.
void keepSymbolNames(ElfFile& file, std::vector<ElfSymbol>& symbols, std::string& store);

// Takes every STT_FUNC entry outside SHN_UNDEF, in table order, into
// elf.funcInfos and, unless `names` is null, its name into `names`, marked as
// its own display name (the demangler replaces the marker; sortFunctions
// reads it).
void takeFunctions(const std::vector<ElfSymbol>& symbols, NameTable* names, parsedElf& elf);

// Sorts the functions by start address (stably: equal starts keep table
// order) and sets their display names from `names`.
void sortFunctions(const NameTable& names, parsedElf& elf);

// Which step of the line-table walk failed; each is logged differently.
enum class LineStage { Walk, CreateReader, ReadEntry };
struct LineFailure {
    LineStage stage = LineStage::Walk;
    util::Error error;
};

// Reads the line tables of every compile unit into elf.lineInfos and
// elf.fileNames (merged, address-sorted, unique addresses). Units without a
// line table are passed over; a row naming no file gets an empty path.
// `release`, when given, is told about section bytes that are done with
// after each unit, so a mapped object's pages need not stay resident.
std::expected<void, LineFailure> collectLineInfos(
    const DwarfSections& dw, parsedElf& elf, const std::function<void(std::span<const uint8_t>)>& release = nullptr);

// How many keys (line tables, and their pairs with compilation folders) the
// plan of a job's compile units holds at once, for `infoBytes` bytes of
// .debug_info: every compile unit takes at least a dozen bytes, so a crafted
// object can hold far more units than a compiler would write; their plan
// then takes several walks over the units instead of more memory.
inline constexpr uint64_t kMinUnitPlanKeys = 1024;
inline constexpr uint64_t kInfoBytesPerUnitPlanKey = 512;
uint64_t unitPlanKeys(uint64_t infoBytes);

// A job gives back the paths that no line record names any more each time
// the paths it holds have grown by this many bytes (or by as much as it kept
// the last time, when that is more).
inline constexpr uint64_t kPathBytesBetweenGivingBack = uint64_t{256} << 10;

// How many line records a job keeps in memory before it writes them to a
// scratch file, and how many rows of one unit it folds at a time.
struct LineBudget {
    size_t runRecords = kRunRecords;
    size_t unitRows = kUnitRowsAtOnce;
};

// The budget the next job keeps to.
LineBudget lineBudget();

namespace testing {
// Budgets for the following jobs (tests make them tiny). Not for concurrent
// use with running jobs.
void setLineBudget(LineBudget budget);

// Called by Parse with the input path once the input is mapped and before
// anything of it is read: tests change the file there. Not for concurrent use
// with running jobs.
void setAfterMap(std::function<void(const std::string& path)> hook);
}  // namespace testing

}  // namespace vantrel::elfparser
