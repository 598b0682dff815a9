// The part of .debug_info a symbol job needs: unit headers (DWARF 2 to 5,
// 32- and 64-bit) and each unit's first entry with its line-table offset,
// compilation directory and name. The next unit is found through the unit
// length, so children are never decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "internal/elfparser/dwarf_constants.h"
#include "internal/elfparser/elf_file.h"
#include "internal/util/error.h"

namespace vantrel::elfparser {

// Contents of the debug sections (inflated where stored compressed).
struct DwarfSections {
    bool bigEndian = false;
    std::span<const uint8_t> info, abbrev, line, str, lineStr, strOffsets;
    bool hasLine = false;
};

// Collects the debug sections; fails when .debug_info is missing or a
// section cannot be read.
util::Result<DwarfSections> loadDwarfSections(ElfFile& elf);
// Whether the object has a .debug_info section (or its .zdebug_info twin).
bool hasDebugInfo(const ElfFile& elf);

// The sections loadDwarfSections reads, those present; none without .debug_info.
std::vector<const ElfSection*> dwarfSectionsOf(const ElfFile& elf);

struct UnitHeader {
    uint64_t offset = 0;  // of the unit length field in .debug_info
    uint64_t end = 0;     // first byte after the unit
    uint16_t version = 0;
    uint8_t unitType = 0;  // DW_UT_*; DWARF 2 to 4 units count as DW_UT_compile
    uint8_t addrSize = 0;
    bool dwarf64 = false;
    uint64_t abbrevOffset = 0;
    uint64_t dieOffset = 0;  // first entry
};

// What the first entry of a unit holds for the line tables.
struct UnitEntry {
    UnitHeader header;
    uint64_t tag = 0;  // a dwarf::Tag; 0 when the unit has no entries
    std::optional<uint64_t> stmtList;
    std::string_view compDir;
    std::string_view name;
    std::optional<uint64_t> strOffsetsBase;
};

// Resolves a string given by index through .debug_str_offsets.
std::string_view stringByIndex(const DwarfSections& dw, uint64_t base, bool dwarf64, uint64_t index);

class UnitWalker {
public:
    explicit UnitWalker(const DwarfSections& dw) : dw_(dw) {}

    // Decodes the next unit's header and first entry into `out`; false at
    // the end of .debug_info.
    util::Result<bool> next(UnitEntry& out);

private:
    const DwarfSections& dw_;
    uint64_t pos_ = 0;
};

}  // namespace vantrel::elfparser
