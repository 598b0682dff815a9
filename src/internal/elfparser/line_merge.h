// Merging line-table rows into address-unique line records. Rows arrive unit
// by unit in program order; the result equals merging each row in that order:
// at one address a row from the record's file widens its line range, a row
// from another file replaces the record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/elfparser/records.h"
#include "internal/platform/fd.h"
#include "internal/util/error.h"

namespace vantrel::elfparser {

struct CompactRow {
    uint64_t address = 0;
    uint32_t file = 0;  // index into parsedElf::fileNames
    int32_t line = 0;
};
static_assert(sizeof(CompactRow) == 16, "rows are kept compact");

// Buffers of stableSortByAddress, kept by a caller that sorts again and
// again: fresh ones would be faulted in anew for every sort.
template <class T>
struct AddressSortScratch {
    std::vector<T> buf;
    std::vector<size_t> bounds, next;
};

// Stable sort by address that takes ascending runs as they come, so rows that
// are already in order cost one pass and no extra memory.
template <class T>
void stableSortByAddress(std::vector<T>& v, AddressSortScratch<T>& scratch) {
    const size_t n = v.size();
    std::vector<size_t>& bounds = scratch.bounds;
    bounds.assign(1, 0);
    for (size_t i = 1; i < n; ++i) {
        if (v[i].address < v[i - 1].address) bounds.push_back(i);
    }
    if (bounds.size() == 1) return;
    bounds.push_back(n);
    std::vector<T>& buf = scratch.buf;
    buf.resize(n);
    std::vector<T>* src = &v;
    std::vector<T>* dst = &buf;
    std::vector<size_t>& next = scratch.next;
    while (bounds.size() > 2) {
        next.clear();
        next.push_back(0);
        size_t k = 0;
        for (; k + 2 < bounds.size(); k += 2) {
            const size_t a = bounds[k], m = bounds[k + 1], e = bounds[k + 2];
            // Ties take the left (earlier) run first: the merge stays stable.
            size_t i = a, j = m, o = a;
            while (i < m && j < e) (*dst)[o++] = ((*src)[j].address < (*src)[i].address) ? (*src)[j++] : (*src)[i++];
            while (i < m) (*dst)[o++] = (*src)[i++];
            while (j < e) (*dst)[o++] = (*src)[j++];
            next.push_back(e);
        }
        if (k + 1 < bounds.size()) {  // an odd run out: carried over as is
            for (size_t i = bounds[k]; i < bounds[k + 1]; ++i) (*dst)[i] = (*src)[i];
            next.push_back(bounds[k + 1]);
        }
        bounds.swap(next);
        std::swap(src, dst);
    }
    // The sorted rows end up in v; the other buffer stays for the next sort.
    if (src != &v) v.swap(buf);
}

template <class T>
void stableSortByAddress(std::vector<T>& v) {
    AddressSortScratch<T> scratch;
    stableSortByAddress(v, scratch);
}

// Records of a job beyond this many in memory go to sorted runs in a scratch
// file (24 MiB of records; with the sort buffer and the rows of the unit being
// folded a job stays well under 128 MiB besides its names).
inline constexpr size_t kRunRecords = size_t{1} << 20;
// Rows of one unit folded at a time: a larger unit is folded in parts.
inline constexpr size_t kUnitRowsAtOnce = size_t{1} << 19;

// Sorted runs of line records in a scratch file that has no name, read back
// merged in address order: records at one address are folded in run order,
// the order they arrived in.
class SpilledRecords {
public:
    SpilledRecords() = default;
    SpilledRecords(const SpilledRecords&) = delete;
    SpilledRecords& operator=(const SpilledRecords&) = delete;

    // One run: sorted, addresses unique, as LineMerger folds them.
    util::Status addRun(std::span<const lineInfo> run);
    size_t runs() const { return runs_.size(); }

    // Reading back, once, after the last run. peek gives the next record
    // (null at the end, and after a read error, which error() then holds).
    const lineInfo* peek() { return has_ ? &current_ : nullptr; }
    void pop() { advance(); }
    util::Status startReading();
    const std::optional<util::Error>& error() const { return err_; }

private:
    struct Run {
        uint64_t at = 0;    // next byte to read in the file
        uint64_t end = 0;   // end of the run in the file
        uint64_t left = 0;  // records not yet decoded
        std::vector<uint8_t> buf;
        size_t pos = 0;
        uint64_t lastAddress = 0;
        lineInfo head;
        bool hasHead = false;
    };
    bool decodeNext(Run& run);
    void advance();
    util::Status fail(util::Error e);

    platform::UniqueFd fd_;
    uint64_t size_ = 0;
    std::vector<Run> runs_;
    std::vector<uint8_t> encoded_;
    lineInfo current_;
    bool has_ = false;
    std::optional<util::Error> err_;
};

class LineMerger {
public:
    // Without `spill` every record stays in `out`. With it, records beyond
    // runRecords go to it in sorted runs, and so do all records at the end
    // once any did (then `out` ends empty).
    explicit LineMerger(std::vector<lineInfo>& out, SpilledRecords* spill = nullptr, size_t runRecords = kRunRecords,
                        size_t unitRows = kUnitRowsAtOnce)
        : out_(out), spill_(spill), runRecords_(runRecords), unitRows_(unitRows) {}

    // One row of the current unit, in program order.
    void add(uint64_t address, uint32_t file, int32_t line) {
        if (!rows_.empty()) {
            const CompactRow& b = rows_.back();
            // The very same row again changes nothing.
            if (b.address == address && b.file == file && b.line == line) return;
            // Folding a unit in parts gives the records of folding it whole.
            if (spill_ != nullptr && rows_.size() >= unitRows_) endUnit();
        }
        rows_.push_back({address, file, line});
    }
    // Room for the rows of a unit whose program has this many bytes: every
    // row takes at least one byte, so no growth (and no copy) is needed.
    // Only touched memory becomes resident, so a generous bound costs little.
    void expectRows(uint64_t programBytes);
    // Room for this many records in total (an upper bound, as above).
    void expectRecords(uint64_t count);
    // Folds the unit's rows into the records.
    void endUnit();
    // Puts the records in address order with unique addresses (in `out`, or
    // all in the spill file when any went there); the first failure to write
    // the spill file.
    util::Status finish();
    // The most records held in memory at once.
    size_t peakRecords() const { return peakRecords_; }

private:
    void sortRecords();
    void spillRecords();

    std::vector<lineInfo>& out_;
    SpilledRecords* spill_;
    size_t runRecords_;
    size_t unitRows_;
    std::vector<CompactRow> rows_;
    AddressSortScratch<CompactRow> scratch_;
    AddressSortScratch<lineInfo> recordScratch_;
    bool outSorted_ = true;
    size_t peakRecords_ = 0;
    std::optional<util::Error> err_;
};

// Maps distinct file paths to indexes into a name list.
class PathInterner {
public:
    explicit PathInterner(std::vector<std::string>& names) : names_(names) {}
    util::Result<uint32_t> intern(std::string path);

private:
    std::vector<std::string>& names_;
    std::unordered_map<std::string, uint32_t> index_;
};

}  // namespace vantrel::elfparser
