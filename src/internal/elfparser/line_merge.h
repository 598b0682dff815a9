// Merging line-table rows into address-unique line records. Rows arrive unit
// by unit in program order; the result equals merging each row in that order:
// at one address a row from the record's file widens its line range, a row
// from another file replaces the record.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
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
    std::unique_ptr<T[]> buf;  // not initialised: every element is written before it is read
    size_t capacity = 0;
};

namespace sort_detail {

// Below this many elements an insertion sort beats counting bytes.
inline constexpr size_t kInsertionSortMax = 48;

template <class T>
void insertionSortByAddress(T* v, size_t n) {
    for (size_t i = 1; i < n; ++i) {
        if (!(v[i].address < v[i - 1].address)) continue;
        T x = v[i];
        size_t j = i;
        // Strictly greater only: an equal address stays behind the earlier row.
        for (; j > 0 && x.address < v[j - 1].address; --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

}  // namespace sort_detail

// Stable sort by address. Rows already in order cost one read-only pass.
// Otherwise a least-significant-byte radix sort: one counting pass, then one
// stable scatter per address byte that is not the same in every element
// (the code of one unit usually spans two or three low bytes), so the cost
// is a few linear passes whatever the order, and equal addresses keep their
// order. The scratch buffer is kept by the caller, so repeated sorts reuse
// memory that is already resident.
template <class T>
void stableSortByAddress(std::vector<T>& v, AddressSortScratch<T>& scratch) {
    const size_t n = v.size();
    if (n < 2) return;
    uint64_t inAll = v[0].address;   // bits set in every address
    uint64_t inSome = v[0].address;  // bits set in at least one
    bool sorted = true;
    for (size_t i = 1; i < n; ++i) {
        const uint64_t a = v[i].address;
        sorted &= v[i - 1].address <= a;
        inAll &= a;
        inSome |= a;
    }
    if (sorted) return;
    if (n <= sort_detail::kInsertionSortMax) {
        sort_detail::insertionSortByAddress(v.data(), n);
        return;
    }

    const uint64_t varying = inAll ^ inSome;
    unsigned shifts[8];
    size_t passes = 0;
    for (unsigned b = 0; b < 8; ++b) {
        if ((varying >> (8 * b)) & 0xff) shifts[passes++] = 8 * b;
    }
    std::array<std::array<size_t, 256>, 8> counts;
    for (size_t p = 0; p < passes; ++p) counts[p].fill(0);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t a = v[i].address;
        for (size_t p = 0; p < passes; ++p) ++counts[p][(a >> shifts[p]) & 0xff];
    }

    if (scratch.capacity < n) {
        scratch.buf.reset();
        // As large as v may grow, so a later, larger sort finds it big enough.
        scratch.capacity = std::max(n, v.capacity());
        scratch.buf = std::make_unique_for_overwrite<T[]>(scratch.capacity);
    }
    T* src = v.data();
    T* dst = scratch.buf.get();
    for (size_t p = 0; p < passes; ++p) {
        std::array<size_t, 256>& at = counts[p];
        size_t sum = 0;
        for (size_t& c : at) sum += std::exchange(c, sum);
        const unsigned shift = shifts[p];
        for (size_t i = 0; i < n; ++i) dst[at[(src[i].address >> shift) & 0xff]++] = src[i];
        std::swap(src, dst);
    }
    // After an odd number of passes the sorted rows are in the buffer.
    if (src != v.data()) std::copy(src, src + n, v.data());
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
    // Room for this many records in total (an upper bound, as above). The
    // records then stay within that room: once it is full they are folded
    // (records at one address become one), and only when that frees too
    // little do they go to the spill file or, without one, grow.
    void expectRecords(uint64_t count);
    // Folds the unit's rows into the records.
    void endUnit();
    // Puts the records in address order with unique addresses (in `out`, or
    // all in the spill file when any went there); the first failure to write
    // the spill file.
    util::Status finish();
    // The most records held in memory at once.
    size_t peakRecords() const { return peakRecords_; }
    // Sets the file index of every record and row, in memory or in the
    // spill file; `files` is large enough for every index.
    void markFiles(std::vector<bool>& files) const;

private:
    void place(const lineInfo& rec, size_t& from);
    void makeRoom();
    void sortRecords();
    void spillRecords();

    std::vector<lineInfo>& out_;
    SpilledRecords* spill_;
    size_t runRecords_;
    size_t unitRows_;
    std::vector<CompactRow> rows_;
    AddressSortScratch<CompactRow> scratch_;
    AddressSortScratch<lineInfo> recordScratch_;
    // out_ begins with this many records in address order, unique, and no
    // later record has one of their addresses: a record at such an address
    // is folded into its own in place.
    size_t sorted_ = 0;
    size_t room_ = 0;  // records out_ holds before they are folded; 0: no limit
    size_t peakRecords_ = 0;
    std::vector<bool> spilledFiles_;  // file indexes of the records in the spill file
    std::optional<util::Error> err_;
};

// What a path held by a PathInterner takes besides the bytes of its text:
// its place in the list (which may have grown to twice the places in use),
// its node in the index and a bucket.
inline constexpr size_t kPathOverheadBytes = 112;

// Maps distinct file paths to indexes into a name list. Each path is kept
// once, in the list; the index views it. Indexes that nothing names any
// more can be given back, and are handed out again for other paths.
class PathInterner {
public:
    explicit PathInterner(std::vector<std::string>& names)
        : names_(names), index_(0, TextHash{&names}, TextEqual{&names}) {}
    util::Result<uint32_t> intern(std::string path);
    // Paths held, given-back indexes not counted, and the bytes they take.
    size_t size() const { return index_.size(); }
    uint64_t bytes() const { return bytes_; }
    // Indexes handed out so far, given back or not: the size of the list.
    size_t slots() const { return names_.size(); }
    // Gives back every index that `keep` does not set; its path is freed.
    void keepOnly(const std::vector<bool>& keep);

private:
    // The index hashes and compares indexes by their paths, and finds a path
    // by its text.
    struct TextHash {
        using is_transparent = void;
        const std::vector<std::string>* names;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
        size_t operator()(uint32_t id) const { return (*this)(std::string_view((*names)[id])); }
    };
    struct TextEqual {
        using is_transparent = void;
        const std::vector<std::string>* names;
        bool operator()(uint32_t a, uint32_t b) const { return a == b; }
        bool operator()(std::string_view a, uint32_t b) const { return a == (*names)[b]; }
        bool operator()(uint32_t a, std::string_view b) const { return (*names)[a] == b; }
    };

    std::vector<std::string>& names_;
    std::unordered_set<uint32_t, TextHash, TextEqual> index_;
    std::vector<uint32_t> free_;  // given-back indexes
    uint64_t bytes_ = 0;
};

}  // namespace vantrel::elfparser
