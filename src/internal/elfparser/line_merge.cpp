#include "internal/elfparser/line_merge.h"

#include <algorithm>
#include <new>

#include "internal/platform/fs.h"
#include "internal/platform/process.h"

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

void LineMerger::expectRows(uint64_t programBytes) {
    reserveUpTo(rows_, spill_ ? std::min<uint64_t>(programBytes, unitRows_) : programBytes);
}
void LineMerger::expectRecords(uint64_t count) {
    reserveUpTo(out_, spill_ ? std::min<uint64_t>(count, runRecords_) : count);
    room_ = out_.capacity();
}

void LineMerger::endUnit() {
    if (rows_.empty()) return;
    stableSortByAddress(rows_, scratch_);
    size_t i = 0;
    size_t from = 0;  // where the unit's next address is looked up in the sorted records
    const size_t n = rows_.size();
    while (i < n) {
        const CompactRow& first = rows_[i];
        lineInfo rec{first.address, first.file, first.line, first.line};
        for (++i; i < n && rows_[i].address == rec.address; ++i) {
            const CompactRow& r = rows_[i];
            combine(rec, lineInfo{r.address, r.file, r.line, r.line});
        }
        place(rec, from);
    }
    rows_.clear();
    if (spill_ != nullptr && out_.size() >= runRecords_) spillRecords();
}

// Folding is associative (records at one address may be folded in any
// grouping, as long as their order stays), so a record joins the one already
// held at its address, or comes after the records held.
void LineMerger::place(const lineInfo& rec, size_t& from) {
    if (room_ != 0 && out_.size() >= room_) {
        makeRoom();
        from = 0;
    }
    if (sorted_ == out_.size() && (out_.empty() || rec.address > out_.back().address)) {
        out_.push_back(rec);
        sorted_ = out_.size();
    } else {
        // A shared line table merged again from another folder comes back to
        // addresses already held: those records take no room.
        const auto end = out_.begin() + static_cast<std::ptrdiff_t>(sorted_);
        const auto at = std::lower_bound(out_.begin() + static_cast<std::ptrdiff_t>(std::min(from, sorted_)), end,
                                         rec.address, [](const lineInfo& r, uint64_t a) { return r.address < a; });
        from = static_cast<size_t>(at - out_.begin());
        if (at != end && at->address == rec.address) {
            combine(*at, rec);
        } else if (out_.size() > sorted_ && out_.back().address == rec.address) {
            combine(out_.back(), rec);
        } else {
            out_.push_back(rec);
        }
    }
    peakRecords_ = std::max(peakRecords_, out_.size());
}

// The records have filled their room: folded, they take one per address.
// When that leaves less than an eighth of the room, folding again soon would
// cost as much again: the records go to the spill file, or the room grows.
void LineMerger::makeRoom() {
    sortRecords();
    if (out_.size() + room_ / 8 < room_) return;
    if (spill_ != nullptr && room_ >= runRecords_) {
        spillRecords();
        return;
    }
    room_ *= 2;
}

// Stable sort, then the records at one address folded in arrival order.
void LineMerger::sortRecords() {
    if (sorted_ == out_.size()) return;
    stableSortByAddress(out_, recordScratch_);
    size_t w = 0;
    for (size_t i = 0; i < out_.size(); ++i) {
        if (w > 0 && out_[w - 1].address == out_[i].address) {
            combine(out_[w - 1], out_[i]);
        } else {
            out_[w++] = out_[i];
        }
    }
    out_.resize(w);
    sorted_ = w;
}

void LineMerger::spillRecords() {
    sortRecords();
    for (const lineInfo& r : out_) {
        const uint32_t file = fileOf(r);
        if (file >= spilledFiles_.size()) spilledFiles_.resize(file + size_t{1});
        spilledFiles_[file] = true;
    }
    if (!err_ && !out_.empty()) {
        if (auto st = spill_->addRun(out_); !st) err_ = st.error();
    }
    out_.clear();
    sorted_ = 0;
}

void LineMerger::markFiles(std::vector<bool>& files) const {
    for (const lineInfo& r : out_) files[fileOf(r)] = true;
    for (const CompactRow& r : rows_) files[r.file] = true;
    for (size_t i = 0; i < spilledFiles_.size(); ++i) {
        if (spilledFiles_[i]) files[i] = true;
    }
}

util::Status LineMerger::finish() {
    endUnit();
    rows_ = {};
    scratch_ = {};
    if (spill_ != nullptr && spill_->runs() > 0) {
        spillRecords();
        out_ = {};
        recordScratch_ = {};
        if (err_) return std::unexpected(*err_);
        return spill_->startReading();
    }
    sortRecords();
    recordScratch_ = {};
    for (auto& r : out_) r.fileIndex &= ~kReplaces;
    return {};
}

// --- spilled runs --------------------------------------------------------------

namespace {

// Per record: address delta from the run's previous record, file index and
// replace flag, start line (zigzag), end minus start line; each as a LEB128.
constexpr size_t kMaxEncodedRecord = 10 + 5 + 5 + 10;
constexpr size_t kReadBuffer = size_t{64} << 10;
constexpr size_t kWriteBuffer = size_t{1} << 20;

// Writes a LEB128 at `p`, which has room for the longest; returns its end.
uint8_t* putVarint(uint8_t* p, uint64_t v) {
    while (v >= 0x80) {
        *p++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<uint8_t>(v);
    return p;
}

// Reads a LEB128 that the writer above made; `p` has room for the longest.
uint64_t getVarint(const uint8_t*& p) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *p++;
        v |= uint64_t{b & 0x7fu} << shift;
        if (!(b & 0x80)) return v;
    }
}

}  // namespace

util::Status SpilledRecords::fail(util::Error e) {
    if (!err_) err_ = std::move(e);
    has_ = false;
    return std::unexpected(*err_);
}

util::Status SpilledRecords::addRun(std::span<const lineInfo> run) {
    if (err_) return std::unexpected(*err_);
    if (!fd_.valid()) {
        auto fd = platform::openScratchFile(platform::tempDir());
        if (!fd) return fail(util::Error("cannot open a scratch file for line records: " + fd.error().message));
        fd_ = std::move(*fd);
    }
    Run r;
    r.at = size_;
    r.left = run.size();
    uint64_t last = 0;
    // Records are encoded straight into the buffer, which always has room
    // for one more past kWriteBuffer.
    encoded_.resize(kWriteBuffer + kMaxEncodedRecord);
    size_t used = 0;
    auto flush = [&]() -> util::Status {
        if (used == 0) return {};
        const std::string_view bytes(reinterpret_cast<const char*>(encoded_.data()), used);
        if (const int e = platform::pwriteAll(fd_.get(), bytes, static_cast<int64_t>(size_)); e != 0) {
            return fail(util::sysError("write", "line record scratch file", e));
        }
        size_ += used;
        used = 0;
        return {};
    };
    for (const lineInfo& rec : run) {
        uint8_t* p = encoded_.data() + used;
        p = putVarint(p, rec.address - last);
        last = rec.address;
        p = putVarint(p, uint64_t{rec.fileIndex});
        const auto start = static_cast<uint32_t>(rec.startLineNo);
        p = putVarint(p, (start << 1) ^ (rec.startLineNo < 0 ? ~0u : 0u));
        p = putVarint(p, static_cast<uint64_t>(int64_t{rec.endLineNo} - int64_t{rec.startLineNo}));
        used = static_cast<size_t>(p - encoded_.data());
        if (used >= kWriteBuffer) {
            if (auto st = flush(); !st) return st;
        }
    }
    if (auto st = flush(); !st) return st;
    encoded_ = {};
    r.end = size_;
    runs_.push_back(std::move(r));
    return {};
}

bool SpilledRecords::decodeNext(Run& run) {
    run.hasHead = false;
    if (run.left == 0) return true;
    if (run.buf.size() - run.pos < kMaxEncodedRecord && run.at < run.end) {
        run.buf.erase(run.buf.begin(), run.buf.begin() + static_cast<std::ptrdiff_t>(run.pos));
        run.pos = 0;
        const size_t have = run.buf.size();
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadBuffer, run.end - run.at));
        run.buf.resize(have + want);
        size_t got = 0;
        while (got < want) {
            auto n = platform::readAt(fd_.get(), reinterpret_cast<char*>(run.buf.data() + have + got), want - got,
                                      static_cast<int64_t>(run.at + got));
            if (!n) {
                (void)fail(util::Error("line record scratch file: " + n.error().message));
                return false;
            }
            if (*n == 0) {
                (void)fail(util::Error("line record scratch file: ended early"));
                return false;
            }
            got += *n;
        }
        run.at += want;
    }
    // Room to decode the longest record even at the end of the run.
    if (run.buf.size() - run.pos < kMaxEncodedRecord) run.buf.resize(run.pos + kMaxEncodedRecord, 0);
    const uint8_t* p = run.buf.data() + run.pos;
    run.lastAddress += getVarint(p);
    run.head.address = run.lastAddress;
    run.head.fileIndex = static_cast<uint32_t>(getVarint(p));
    const auto z = static_cast<uint32_t>(getVarint(p));
    run.head.startLineNo = static_cast<int32_t>((z >> 1) ^ (z & 1 ? ~0u : 0u));
    run.head.endLineNo = static_cast<int32_t>(int64_t{run.head.startLineNo} + static_cast<int64_t>(getVarint(p)));
    run.pos = static_cast<size_t>(p - run.buf.data());
    --run.left;
    run.hasHead = true;
    return true;
}

util::Status SpilledRecords::startReading() {
    if (err_) return std::unexpected(*err_);
    for (Run& r : runs_) {
        r.buf.reserve(kReadBuffer + kMaxEncodedRecord);
        if (!decodeNext(r)) return std::unexpected(*err_);
    }
    advance();
    if (err_) return std::unexpected(*err_);
    return {};
}

void SpilledRecords::advance() {
    has_ = false;
    if (err_) return;
    const Run* lowest = nullptr;
    for (const Run& r : runs_) {
        if (r.hasHead && (lowest == nullptr || r.head.address < lowest->head.address)) lowest = &r;
    }
    if (lowest == nullptr) return;
    const uint64_t address = lowest->head.address;
    bool first = true;
    for (Run& r : runs_) {
        if (!r.hasHead || r.head.address != address) continue;
        if (first) {
            current_ = r.head;
            first = false;
        } else {
            combine(current_, r.head);
        }
        if (!decodeNext(r)) return;
    }
    current_.fileIndex &= ~kReplaces;
    has_ = true;
}

namespace {
// The text of a short path lives inside its string.
uint64_t pathBytes(const std::string& path) {
    return kPathOverheadBytes + (path.capacity() > std::string().capacity() ? path.capacity() + 1 : 0);
}
}  // namespace

util::Result<uint32_t> PathInterner::intern(std::string path) {
    if (auto it = index_.find(std::string_view(path)); it != index_.end()) return *it;
    uint32_t id = 0;
    if (!free_.empty()) {
        id = free_.back();
        free_.pop_back();
        names_[id] = std::move(path);
    } else {
        if (names_.size() >= kReplaces) return util::fail("too many distinct source file paths");
        id = static_cast<uint32_t>(names_.size());
        names_.push_back(std::move(path));
    }
    index_.insert(id);
    bytes_ += pathBytes(names_[id]);
    return id;
}

void PathInterner::keepOnly(const std::vector<bool>& keep) {
    for (auto it = index_.begin(); it != index_.end();) {
        const uint32_t id = *it;
        if (id < keep.size() && keep[id]) {
            ++it;
            continue;
        }
        it = index_.erase(it);
        bytes_ -= pathBytes(names_[id]);
        std::string().swap(names_[id]);
        free_.push_back(id);
    }
}

}  // namespace vantrel::elfparser
