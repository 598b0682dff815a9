#include "internal/elfparser/line_merge.h"

#include <algorithm>
#include <new>

namespace vantrel::elfparser {

namespace {

// While records are being built, the top bit of fileIndex says that the
// record no longer depends on what came before it at its address (its rows
// changed file at least once, so an earlier record there is simply replaced).
constexpr uint32_t kReplaces = 0x80000000u;

inline uint32_t fileOf(const lineInfo& r) { return r.fileIndex & ~kReplaces; }

// Applies `later` on top of `acc`, both records of one address.
inline void combine(lineInfo& acc, const lineInfo& later) {
    if ((later.fileIndex & kReplaces) || fileOf(later) != fileOf(acc)) {
        const uint32_t file = fileOf(later);
        acc = later;
        acc.fileIndex = file | kReplaces;
        return;
    }
    acc.startLineNo = std::min(acc.startLineNo, later.startLineNo);
    acc.endLineNo = std::max(acc.endLineNo, later.endLineNo);
}

}  // namespace

namespace {
// Above this many elements a bound is not reserved up front; the vector grows as usual.
constexpr uint64_t kMaxReserve = uint64_t{1} << 27;

template <class V>
void reserveUpTo(V& v, uint64_t count) {
    if (count <= v.capacity() || count > kMaxReserve) return;
    try {
        v.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        // Growing on demand still works.
    }
}
}  // namespace

void LineMerger::expectRows(uint64_t programBytes) { reserveUpTo(rows_, programBytes); }
void LineMerger::expectRecords(uint64_t count) { reserveUpTo(out_, count); }

void LineMerger::endUnit() {
    if (rows_.empty()) return;
    stableSortByAddress(rows_);
    size_t i = 0;
    const size_t n = rows_.size();
    while (i < n) {
        const CompactRow& first = rows_[i];
        lineInfo rec{first.address, first.file, first.line, first.line};
        for (++i; i < n && rows_[i].address == rec.address; ++i) {
            const CompactRow& r = rows_[i];
            combine(rec, lineInfo{r.address, r.file, r.line, r.line});
        }
        if (out_.empty() || rec.address > out_.back().address) {
            out_.push_back(rec);
        } else if (rec.address == out_.back().address) {
            combine(out_.back(), rec);
        } else {
            out_.push_back(rec);
            outSorted_ = false;
        }
    }
    rows_.clear();
}

void LineMerger::finish() {
    endUnit();
    rows_.shrink_to_fit();
    if (!outSorted_) {
        stableSortByAddress(out_);
        size_t w = 0;
        for (size_t i = 0; i < out_.size(); ++i) {
            if (w > 0 && out_[w - 1].address == out_[i].address) {
                combine(out_[w - 1], out_[i]);
            } else {
                out_[w++] = out_[i];
            }
        }
        out_.resize(w);
        outSorted_ = true;
    }
    for (auto& r : out_) r.fileIndex &= ~kReplaces;
}

util::Result<uint32_t> PathInterner::intern(std::string path) {
    auto it = index_.find(path);
    if (it != index_.end()) return it->second;
    if (names_.size() >= kReplaces) return util::fail("too many distinct source file paths");
    const auto id = static_cast<uint32_t>(names_.size());
    names_.push_back(path);
    index_.emplace(std::move(path), id);
    return id;
}

}  // namespace vantrel::elfparser
