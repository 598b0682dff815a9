#include "internal/elfparser/writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "internal/elfparser/line_merge.h"
#include "internal/logger/logger.h"
#include "internal/platform/fs.h"

namespace vantrel::elfparser {

std::mutex symbolFileLock;

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// Permission bits of a new symbol file before the process's umask.
constexpr unsigned kSymbolFileMode = 0644;

// Longest text of a signed 32-bit number: "-2147483648".
constexpr std::size_t kMaxIntLen = 11;
constexpr std::size_t kMaxAddressLen = 17;

// Two digits at a time: every line of a symbol file has two addresses and
// one or two line numbers, and formatting them digit by digit was the
// writer's largest cost after copying the names.
constexpr auto kHexPairs = [] {
    std::array<char, 512> t{};
    for (std::size_t i = 0; i < 256; ++i) {
        t[2 * i] = kHexDigits[i >> 4];
        t[2 * i + 1] = kHexDigits[i & 0xf];
    }
    return t;
}();
constexpr auto kDecimalPairs = [] {
    std::array<char, 200> t{};
    for (std::size_t i = 0; i < 100; ++i) {
        t[2 * i] = static_cast<char>('0' + i / 10);
        t[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

char* formatInt(char* dst, int32_t v) {
    uint32_t mag = static_cast<uint32_t>(v);
    if (v < 0) {
        *dst++ = '-';
        mag = 0u - mag;
    }
    char tmp[10];
    char* const end = tmp + sizeof tmp;
    char* p = end;
    while (mag >= 100) {
        p -= 2;
        std::memcpy(p, &kDecimalPairs[2 * (mag % 100)], 2);
        mag /= 100;
    }
    if (mag >= 10) {
        p -= 2;
        std::memcpy(p, &kDecimalPairs[2 * mag], 2);
    } else {
        *--p = static_cast<char>('0' + mag);
    }
    const auto n = static_cast<std::size_t>(end - p);
    std::memcpy(dst, p, n);
    return dst + n;
}

char* copyText(char* dst, std::string_view s) {
    if (!s.empty()) std::memcpy(dst, s.data(), s.size());
    return dst + s.size();
}

// Closes the symbol file on every way out of writeSymbolFile.
struct symbolFileCloser {
    platform::UniqueFd fd;
    ~symbolFileCloser() {
        if (!fd.valid()) return;
        if (auto closed = fd.close(); !closed) {
            logger::Error("fail to close symbol file, error:", util::sysError("close", path, closed.error().sysErrno));
        }
    }
    std::string path;
};

util::Error notRegular(const std::string& path) { return util::notRegularFile(path, util::NotRegularText::PathOnly); }

std::string_view displayClass(uint8_t elfClass) {
    switch (elfClass) {
        case 1: return "ELFCLASS32";
        case 2: return "ELFCLASS64";
        default: return "ELFCLASSNONE";
    }
}

}  // namespace

char* formatAddress(char* dst, uint64_t address) {
    // Addresses are printed as signed 64-bit numbers.
    if (address >> 63) {
        *dst++ = '-';
        address = 0 - address;
    }
    const int digits = std::max(1, static_cast<int>(std::bit_width(address) + 3) / 4);
    char* p = dst + digits;
    int left = digits;
    for (; left >= 2; left -= 2, address >>= 8) {
        p -= 2;
        std::memcpy(p, &kHexPairs[2 * (address & 0xff)], 2);
    }
    if (left == 1) *--p = kHexDigits[address & 0xf];
    return dst + digits;
}

// --- buffered writer ---------------------------------------------------------

symbolWriter::symbolWriter(int fd, std::string path, std::size_t capacity)
    : fd_(fd),
      path_(std::move(path)),
      buf_(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(capacity, 1))),
      cap_(std::max<std::size_t>(capacity, 1)) {}

symbolWriter newSymbolWriter(int fd, std::string path, std::size_t capacity) {
    return symbolWriter(fd, std::move(path), capacity);
}

util::Status symbolWriter::writeOut(const char* p, std::size_t n) {
    while (n > 0) {
        const auto w = platform::writeSome(fd_, p, n);
        if (!w) {
            err_ = util::sysError("write", path_, w.error().sysErrno);
            return std::unexpected(*err_);
        }
        if (*w == 0) {
            err_ = util::Error("short write");
            return std::unexpected(*err_);
        }
        p += *w;
        n -= *w;
    }
    return {};
}

util::Status symbolWriter::flush() {
    if (err_) return std::unexpected(*err_);
    if (len_ == 0) return {};
    auto st = writeOut(buf_.get(), len_);
    len_ = 0;
    return st;
}

util::Status symbolWriter::write(std::string_view data) {
    if (err_) return std::unexpected(*err_);
    while (!data.empty()) {
        if (len_ == 0 && data.size() >= cap_) return writeOut(data.data(), data.size());
        const std::size_t n = std::min(cap_ - len_, data.size());
        std::memcpy(buf_.get() + len_, data.data(), n);
        len_ += n;
        data.remove_prefix(n);
        if (len_ == cap_) {
            if (auto st = flush(); !st) return st;
        }
    }
    return {};
}

char* symbolWriter::reserve(std::size_t n) {
    if (err_ || n > cap_) return nullptr;
    if (cap_ - len_ < n && !flush()) return nullptr;
    return buf_.get() + len_;
}

// --- lines ---------------------------------------------------------------------

namespace {

std::size_t lineBound(const symbolLineWriter& l) {
    return 2 * kMaxAddressLen + 2 * kMaxIntLen + 8 + l.funcName.size() + std::max<std::size_t>(l.filePath.size(), 2) +
           l.demangledFuncName.size();
}

// Writes the line without its line feed; dst has room for lineBound bytes.
char* formatLine(char* p, const symbolLineWriter& l) {
    p = formatAddress(p, l.startAddress);
    *p++ = '\t';
    p = formatAddress(p, l.endAddress);
    *p++ = '\t';
    p = copyText(p, l.funcName);
    *p++ = '\t';
    p = copyText(p, l.filePath.empty() ? std::string_view("??") : l.filePath);
    *p++ = ':';
    p = formatInt(p, l.startLineNo);
    if (l.startLineNo != l.endLineNo) {
        *p++ = '-';
        p = formatInt(p, l.endLineNo);
    }
    if (!l.demangledFuncName.empty()) {
        *p++ = '\t';
        p = copyText(p, l.demangledFuncName);
    }
    return p;
}

}  // namespace

std::string symbolLineWriter::getLine() const {
    std::string s(lineBound(*this), '\0');
    s.resize(static_cast<std::size_t>(formatLine(s.data(), *this) - s.data()));
    return s;
}

void symbolLineWriter::write() const {
    // Formatted straight into the writer's buffer; only a line longer than the
    // whole buffer, or a failed writer, takes the general path.
    const std::size_t bound = lineBound(*this) + 1;
    const bool failedBefore = writer->error().has_value();
    if (char* dst = writer->reserve(bound)) {
        char* end = formatLine(dst, *this);
        *end++ = '\n';
        writer->commit(static_cast<std::size_t>(end - dst));
        return;
    }
    if (!failedBefore && writer->error()) {  // the flush that made room failed
        logger::Error("writeLine error:", *writer->error());
        return;
    }
    writeLine(*writer, getLine());
}

void writeLine(symbolWriter& w, std::string_view text) {
    // A failed writer has logged its error once already; the job stops there.
    if (w.error()) return;
    auto st = w.write(text);
    if (st) st = w.write("\n");
    if (!st) logger::Error("writeLine error:", st.error());
}

std::string_view getDisplayFileType(uint16_t fileType) {
    switch (fileType) {
        case 0: return "No file type";
        case 1: return "Relocatable file";
        case 2: return "Executable file";
        case 3: return "Shared object file";
        case 4: return "Core file";
        default: return "Reserved file type";
    }
}

void writeSymbolHeader(symbolWriter& w, const ElfParseOption& option, const parsedElf& elf) {
    writeLine(w, "Version: 2.0.0");
    writeLine(w, "Source File: " + option.FilePath);
    writeLine(w, "Arch: " + option.Arch);
    writeLine(w, std::string("Format: ").append(displayClass(elf.elfClass)));
    writeLine(w, "SHA-1: " + elf.buildId);
    writeLine(w, std::string("File Type: ").append(getDisplayFileType(elf.fileType)));
}

namespace {

// Records in address order, one at a time: peek gives the next (null at the
// end), pop moves past it.
class recordsInMemory {
public:
    explicit recordsInMemory(const std::vector<lineInfo>& lines) : lines_(lines) {
        // The records normally arrive sorted; sort a view of them otherwise.
        inOrder_ = std::is_sorted(lines.begin(), lines.end(),
                                  [](const lineInfo& a, const lineInfo& b) { return a.address < b.address; });
        if (inOrder_) return;
        sorted_.reserve(lines.size());
        for (const auto& l : lines) sorted_.push_back(&l);
        std::sort(sorted_.begin(), sorted_.end(),
                  [](const lineInfo* a, const lineInfo* b) { return a->address < b->address; });
    }
    const lineInfo* peek() const {
        if (next_ >= lines_.size()) return nullptr;
        return inOrder_ ? &lines_[next_] : sorted_[next_];
    }
    void pop() { ++next_; }

private:
    const std::vector<lineInfo>& lines_;
    std::vector<const lineInfo*> sorted_;
    bool inOrder_ = true;
    std::size_t next_ = 0;
};

template <class Records>
void writeLinesFrom(symbolWriter& w, const std::vector<funcInfo>& funcs, Records& records,
                    const std::vector<std::string>& fileNames, const ReleaseNames& releaseNames) {
    auto pathOf = [&](const lineInfo& r) -> std::string_view {
        return r.fileIndex < fileNames.size() ? std::string_view(fileNames[r.fileIndex]) : std::string_view();
    };
    std::size_t fi = 0;
    const funcInfo* pre = nullptr;
    const funcInfo* cur = nullptr;
    bool pending = false;
    symbolLineWriter line;
    line.writer = &w;

    // A record's line is pending until the next address that ends it is known.
    auto writePending = [&](uint64_t end) {
        line.endAddress = end;
        line.write();
        pending = false;
    };

    std::size_t nameBytes = 0;  // since the last release
    while (records.peek() != nullptr && fi < funcs.size() && !w.error()) {
        const funcInfo& f = funcs[fi++];
        cur = &f;
        nameBytes += f.name.size();
        if (releaseNames && nameBytes >= kNameBytesBetweenReleases) {
            // The pending line views a name too: it is read again, which is all right.
            releaseNames();
            nameBytes = 0;
        }
        if (pre && f.startAddress < pre->endAddress) continue;  // overlaps the previous function

        if (f.endAddress <= records.peek()->address) {  // no records inside f
            if (f.size == 0) continue;
            if (pending) {
                if (pre) {
                    writePending(pre->endAddress);
                } else {
                    logger::Warn("preFunc is nil when writing SymbolLine");
                    writePending(line.startAddress);
                }
            }
            symbolLineWriter only{&w, f.startAddress, f.endAddress, f.name, f.demangledName, {}, 0, 0};
            only.write();
            continue;
        }

        for (const lineInfo* next = records.peek(); next != nullptr && next->address < f.endAddress;
             records.pop(), next = records.peek()) {
            const lineInfo& r = *next;
            if (r.address >= f.startAddress) {
                if (pending) writePending(r.address);
                line.startAddress = r.address;
                line.funcName = f.name;
                line.demangledFuncName = f.demangledName;
                line.filePath = pathOf(r);
                line.startLineNo = r.startLineNo;
                line.endLineNo = r.endLineNo;
                pending = true;
            } else if (pending) {
                // A record before f ends the pending line at f's end.
                writePending(f.endAddress);
            }
        }
        pre = &f;
    }

    if (pending) {
        if (cur) {
            writePending(cur->endAddress);
        } else {
            logger::Warn("curFunc is nil when writing last SymbolLine");
            writePending(line.startAddress);
        }
    }
}

}  // namespace

void writeSymbolLines(symbolWriter& w, const std::vector<funcInfo>& funcs, const std::vector<lineInfo>& lines,
                      const std::vector<std::string>& fileNames, const ReleaseNames& releaseNames) {
    recordsInMemory records(lines);
    writeLinesFrom(w, funcs, records, fileNames, releaseNames);
}

void writeSymbolLines(symbolWriter& w, const std::vector<funcInfo>& funcs, SpilledRecords& lines,
                      const std::vector<std::string>& fileNames, const ReleaseNames& releaseNames) {
    writeLinesFrom(w, funcs, lines, fileNames, releaseNames);
}

util::Status writeSymbolFile(const ElfParseOption& option, const parsedElf& elf, const ReleaseNames& releaseNames) {
    std::lock_guard lock(symbolFileLock);
    const std::string& path = option.OutPath;

    // Only a regular file is ever replaced: a device, FIFO, socket or link at
    // the path is left alone and nothing is written. A directory is left to
    // the open below, which refuses it.
    if (auto st = platform::statPathNoFollow(path); st && !st->isDir()) {
        if (!st->isRegular()) {
            logger::Error("remove symbol output file error:", notRegular(path));
            return std::unexpected(notRegular(path));
        }
        if (auto removed = platform::removeFile(path); !removed) {
            logger::Error("remove symbol output file error:", removed.error());
            return removed;
        }
        logger::Debug("file: ", path, " already exists, old one will be overwritten");
    }

    // The open neither follows a link nor blocks on a FIFO that appeared
    // meanwhile; the check after it catches the rest.
    symbolFileCloser file;
    file.path = path;
    auto opened = platform::openFile(path, platform::OpenMode::AppendNoFollow, kSymbolFileMode);
    if (!opened) {
        logger::Error("open symbol output file error:", opened.error());
        return std::unexpected(opened.error());
    }
    file.fd = std::move(*opened);
    if (auto st = platform::statFd(file.fd.get()); !st || !st->isRegular()) {
        logger::Error("open symbol output file error:", notRegular(path));
        return std::unexpected(notRegular(path));
    }

    symbolWriter w = newSymbolWriter(file.fd.get(), path);
    writeSymbolHeader(w, option, elf);
    if (elf.spilledLineInfos) {
        writeSymbolLines(w, elf.funcInfos, *elf.spilledLineInfos, elf.fileNames, releaseNames);
        // A record that could not be read back leaves the file cut short.
        if (const auto& e = elf.spilledLineInfos->error(); e && !w.error()) {
            logger::Error("read line records error:", *e);
            (void)platform::removeFile(path);
            return std::unexpected(*e);
        }
    } else {
        writeSymbolLines(w, elf.funcInfos, elf.lineInfos, elf.fileNames, releaseNames);
    }
    if (!w.error()) {
        if (auto flushed = w.flush(); !flushed) logger::Error("flush writer error: ", flushed.error());
    }
    if (!w.error()) return {};
    // A cut-off symbol file would pass for a whole one: it goes, and the job fails.
    if (auto removed = platform::removeFile(path); !removed && removed.error().sysErrno != ENOENT) {
        logger::Error("remove symbol output file error:", removed.error());
    }
    return std::unexpected(*w.error());
}

}  // namespace vantrel::elfparser
