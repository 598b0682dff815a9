// Merging line-table rows into address-unique line records. Rows arrive unit
// by unit in program order; the result equals merging each row in that order:
// at one address a row from the record's file widens its line range, a row
// from another file replaces the record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/elfparser/records.h"
#include "internal/util/error.h"

namespace vantrel::elfparser {

struct CompactRow {
    uint64_t address = 0;
    uint32_t file = 0;  // index into parsedElf::fileNames
    int32_t line = 0;
};
static_assert(sizeof(CompactRow) == 16, "rows are kept compact");

// Stable sort by address that takes ascending runs as they come, so rows that
// are already in order cost one pass and no extra memory.
template <class T>
void stableSortByAddress(std::vector<T>& v) {
    const size_t n = v.size();
    std::vector<size_t> bounds{0};
    for (size_t i = 1; i < n; ++i) {
        if (v[i].address < v[i - 1].address) bounds.push_back(i);
    }
    if (bounds.size() == 1) return;
    bounds.push_back(n);
    std::vector<T> buf(n);
    std::vector<T>* src = &v;
    std::vector<T>* dst = &buf;
    std::vector<size_t> next;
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
    if (src != &v) v.swap(buf);
}

class LineMerger {
public:
    explicit LineMerger(std::vector<lineInfo>& out) : out_(out) {}

    // One row of the current unit, in program order.
    void add(uint64_t address, uint32_t file, int32_t line) {
        if (!rows_.empty()) {
            const CompactRow& b = rows_.back();
            // The very same row again changes nothing.
            if (b.address == address && b.file == file && b.line == line) return;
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
    // Puts the records in address order with unique addresses.
    void finish();

private:
    std::vector<lineInfo>& out_;
    std::vector<CompactRow> rows_;
    bool outSorted_ = true;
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
