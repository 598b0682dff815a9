// Line tables of DWARF 2 to 5: the header with its directory and file
// entries, and the line-number program, which emits every row (end-of-sequence
// rows included) in program order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/elfparser/dwarf_info.h"
#include "internal/util/error.h"

namespace vantrel::elfparser {

struct LineFileEntry {
    std::string_view path;
    uint64_t dirIndex = 0;
};

struct LineTableHeader {
    uint64_t offset = 0;  // in .debug_line
    uint16_t version = 0;
    bool dwarf64 = false;
    uint8_t addrSize = 0;
    uint8_t minInstLength = 1;
    uint8_t maxOpsPerInst = 1;
    bool defaultIsStmt = false;
    int8_t lineBase = 0;
    uint8_t lineRange = 0;
    uint8_t opcodeBase = 0;
    std::span<const uint8_t> standardOpcodeLengths;  // opcodeBase - 1 entries
    std::vector<std::string_view> dirs;              // DWARF 2-4: include directories (entry 1 on); 5: all
    std::vector<LineFileEntry> files;                // DWARF 2-4: file 1 on; 5: file 0 on
    uint64_t programOffset = 0;                      // in .debug_line
    uint64_t end = 0;                                // end of this table in .debug_line
};

// Reads the header of the table at `offset`. `unit` supplies the string
// offsets base for indexed strings and the address size for old versions.
util::Result<LineTableHeader> parseLineTableHeader(const DwarfSections& dw, uint64_t offset, const UnitEntry& unit);

// How many file indexes the header names: for DWARF 2 to 4 index 0 names no
// file and the entries are 1 on; for DWARF 5 they are 0 on.
size_t headerFileCount(const LineTableHeader& header);

// Full path of the file the program numbers `index`, completed as it appears
// in symbol files; empty for index 0 of DWARF 2 to 4 and past the entries.
// Only the one entry and its folder are completed.
std::string completeFilePath(const LineTableHeader& header, std::string_view compDir, uint64_t index);

// The same for every index the header names, in order.
std::vector<std::string> completeFilePaths(const LineTableHeader& header, std::string_view compDir);

// Path of a file defined inside the program (DW_LNE_define_file, DWARF 2-4).
std::string completeDefinedFile(const LineTableHeader& header, std::string_view compDir, std::string_view path,
                                uint64_t dirIndex);

struct LineRow {
    uint64_t address = 0;
    uint64_t file = 0;  // index as the program names it
    uint64_t line = 0;  // wraps like the register it models; callers keep the low 32 bits
    bool endSequence = false;
};

// Interprets the program. `onRow(const LineRow&)` sees every row in order;
// `onDefineFile(path, dirIndex)` sees files defined by the program (their
// index follows the header's files). The program ends with its table; every
// step consumes input, so it cannot loop.
template <class OnRow, class OnDefineFile>
util::Status runLineProgram(const DwarfSections& dw, const LineTableHeader& h, OnRow&& onRow,
                            OnDefineFile&& onDefineFile);

util::Status lineProgramError(const LineTableHeader& h, uint64_t at, std::string_view what);

}  // namespace vantrel::elfparser

#include "internal/elfparser/dwarf_line_program.inl"
