// Records of one symbol job: its input, the functions and merged line rows
// read from the object, and the name table the demangler rewrites.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantrel::elfparser {

// Input of one job, passed by value.
struct ElfParseOption {
    std::string FilePath;           // ELF object to read
    std::string Arch;               // ABI name, copied into the symbol file header
    std::string OutPath;            // symbol file to write
    int32_t DemangleBatchSize = 0;  // bytes of names per demangler run; <= 0 means 4096
};

// One STT_FUNC symbol. Names view the mapped string table, the job's copy of
// the names (parsedElf::names) or the name table, all of which outlive the
// job's records.
struct funcInfo {
    uint64_t startAddress = 0;  // symbol value as stored (Thumb bit kept)
    uint64_t endAddress = 0;    // value + size, wrapping
    std::string_view name;
    std::string_view demangledName;  // == name when not demangled
    uint64_t size = 0;
};

// Merged line information at one code address.
struct lineInfo {
    uint64_t address = 0;
    uint32_t fileIndex = 0;  // index into parsedElf::fileNames
    int32_t startLineNo = 0;
    int32_t endLineNo = 0;
};

class SpilledRecords;

// State of one job, handed to the writer.
struct parsedElf {
    uint8_t elfClass = 0;             // 1: ELFCLASS32, 2: ELFCLASS64
    uint16_t fileType = 0;            // e_type
    std::string buildId;              // lower-case hex of the build-ID section's last 16 bytes, or empty
    std::vector<funcInfo> funcInfos;  // sorted by startAddress (stable)
    std::vector<lineInfo> lineInfos;  // sorted by address, addresses unique
    // Set when the records went to a scratch file instead (lineInfos is then
    // empty): they are read back from it, once, in the same order.
    std::shared_ptr<SpilledRecords> spilledLineInfos;
    std::vector<std::string> fileNames;  // file paths referenced by lineInfo::fileIndex
    std::string names;                   // function names, when the string table was an inflated copy
};

// Stored symbol name -> display name; every entry equals its key until the
// demangler replaces it.
using NameTable = std::unordered_map<std::string_view, std::string>;

}  // namespace vantrel::elfparser
