// The symbol file: six header lines that identify the object, then one line
// per address range (start, end, name, source position, display name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/elfparser/records.h"
#include "internal/util/error.h"

namespace vantrel::elfparser {

// Writes option.OutPath from the job's records. Only a regular file (or
// nothing) at OutPath is ever replaced. A job without line records gets the
// six header lines. Every failure is logged once and returned, so the job is
// not counted as collected: failing to replace or open the file leaves what is
// at the path alone, and a write failure (a full disk) stops the writing at
// once and removes the partial file.
//
// `releaseNames`, when given, is called after every kNameBytesBetweenReleases
// bytes of function names written, so that the caller can let go of the pages
// of names already written (the names are read again where needed).
using ReleaseNames = std::function<void()>;
util::Status writeSymbolFile(const ElfParseOption& option, const parsedElf& elf,
                             const ReleaseNames& releaseNames = nullptr);

// Function names of a large object fill tens of megabytes of mapped string
// table; the writer lets go of them about this often.
inline constexpr std::size_t kNameBytesBetweenReleases = std::size_t{8} << 20;

// Held for the whole writing of one symbol file, process-wide.
extern std::mutex symbolFileLock;

// Symbol files run to hundreds of megabytes: a large buffer keeps the number
// of write calls low.
inline constexpr std::size_t kSymbolWriterBufferSize = std::size_t{1} << 20;

// Buffered writer over a descriptor it does not own. The first write failure
// sticks: every later write and flush fails with the same error.
class symbolWriter {
public:
    symbolWriter(int fd, std::string path, std::size_t capacity);

    util::Status write(std::string_view data);
    util::Status flush();
    const std::optional<util::Error>& error() const { return err_; }

    // Room for `n` contiguous bytes at the end of the buffer, flushing first
    // when needed; null when the writer has failed or n exceeds the capacity.
    // The caller fills at most n bytes and then calls commit.
    char* reserve(std::size_t n);
    void commit(std::size_t n) { len_ += n; }

private:
    util::Status writeOut(const char* p, std::size_t n);

    int fd_;
    std::string path_;
    std::unique_ptr<char[]> buf_;
    std::size_t cap_;
    std::size_t len_ = 0;
    std::optional<util::Error> err_;
};

symbolWriter newSymbolWriter(int fd, std::string path, std::size_t capacity = kSymbolWriterBufferSize);

// One body line under construction.
struct symbolLineWriter {
    symbolWriter* writer = nullptr;
    uint64_t startAddress = 0;
    uint64_t endAddress = 0;
    std::string_view funcName;
    std::string_view demangledFuncName;
    std::string_view filePath;  // empty for a function-only line
    int32_t startLineNo = 0;
    int32_t endLineNo = 0;

    std::string getLine() const;
    void write() const;
};

// "Shared object file" etc. for an ELF e_type.
std::string_view getDisplayFileType(uint16_t fileType);

// Writes text and a line feed; a failure is logged. A writer that has failed
// already takes nothing more and logs nothing more.
void writeLine(symbolWriter& w, std::string_view text);
void writeSymbolHeader(symbolWriter& w, const ElfParseOption& option, const parsedElf& elf);
// Pairs the functions (sorted by start address) with the line records and
// writes the body; fileNames resolves lineInfo::fileIndex.
void writeSymbolLines(symbolWriter& w, const std::vector<funcInfo>& funcs, const std::vector<lineInfo>& lines,
                      const std::vector<std::string>& fileNames, const ReleaseNames& releaseNames = nullptr);
// The same with the records read back from a scratch file.
void writeSymbolLines(symbolWriter& w, const std::vector<funcInfo>& funcs, SpilledRecords& lines,
                      const std::vector<std::string>& fileNames, const ReleaseNames& releaseNames = nullptr);

// Signed hexadecimal form of an address: lower case, no leading zeros,
// values of 2^63 and above as "-" and the magnitude. Writes at most 17 bytes
// at dst and returns the end.
char* formatAddress(char* dst, uint64_t address);

}  // namespace vantrel::elfparser
