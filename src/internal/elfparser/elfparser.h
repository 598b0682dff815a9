// One ELF shared object into one symbol file: build ID, function symbols,
// merged DWARF line rows, demangled names.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "internal/elfparser/dwarf_info.h"
#include "internal/elfparser/elf_file.h"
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

// Takes every STT_FUNC entry outside SHN_UNDEF, in table order, into
// elf.funcInfos and its name into `names`, marked as its own display name
// (the demangler replaces the marker; sortFunctions reads it).
void takeFunctions(const std::vector<ElfSymbol>& symbols, NameTable& names, parsedElf& elf);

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

namespace testing {
// Called by Parse with the input path once the input is mapped and before
// anything of it is read: tests change the file there. Not for concurrent use
// with running jobs.
void setAfterMap(std::function<void(const std::string& path)> hook);
}  // namespace testing

}  // namespace vantrel::elfparser
