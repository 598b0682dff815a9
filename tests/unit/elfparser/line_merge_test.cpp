#include <gtest/gtest.h>

#include <map>
#include <random>

#include "internal/elfparser/line_merge.h"

namespace vantrel::elfparser {
namespace {

struct In {
    uint64_t address;
    uint32_t file;
    int32_t line;
};

// The merge rule applied row by row, the straightforward way.
std::vector<lineInfo> reference(const std::vector<std::vector<In>>& units) {
    std::map<uint64_t, lineInfo> m;
    for (const auto& u : units) {
        for (const auto& r : u) {
            auto it = m.find(r.address);
            if (it == m.end()) {
                m[r.address] = {r.address, r.file, r.line, r.line};
            } else if (it->second.fileIndex == r.file) {
                it->second.startLineNo = std::min({it->second.startLineNo, it->second.endLineNo, r.line});
                it->second.endLineNo = std::max({it->second.startLineNo, it->second.endLineNo, r.line});
            } else {
                it->second = {r.address, r.file, r.line, r.line};
            }
        }
    }
    std::vector<lineInfo> out;
    for (auto& [a, r] : m) out.push_back(r);
    return out;
}

std::vector<lineInfo> merged(const std::vector<std::vector<In>>& units) {
    std::vector<lineInfo> out;
    LineMerger m(out);
    for (const auto& u : units) {
        for (const auto& r : u) m.add(r.address, r.file, r.line);
        m.endUnit();
    }
    m.finish();
    return out;
}

void expectSame(const std::vector<lineInfo>& got, const std::vector<lineInfo>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].address, want[i].address);
        EXPECT_EQ(got[i].fileIndex, want[i].fileIndex);
        EXPECT_EQ(got[i].startLineNo, want[i].startLineNo);
        EXPECT_EQ(got[i].endLineNo, want[i].endLineNo);
    }
}

TEST(LineMerge, Rules) {
    struct Case {
        const char* name;
        std::vector<std::vector<In>> units;
        std::vector<lineInfo> want;
    };
    const std::vector<Case> cases = {
        {"same file widens", {{{0x10, 1, 12}, {0x10, 1, 10}}}, {{0x10, 1, 10, 12}}},
        {"other file replaces", {{{0x10, 1, 12}, {0x10, 2, 30}}}, {{0x10, 2, 30, 30}}},
        {"replace then widen", {{{0x10, 1, 5}, {0x10, 2, 7}, {0x10, 1, 9}, {0x10, 1, 3}}}, {{0x10, 1, 3, 9}}},
        {"end of sequence meets next start",
         {{{0x10, 1, 4}, {0x20, 1, 6}, {0x30, 1, 6}, {0x30, 1, 8}, {0x40, 1, 9}}},
         {{0x10, 1, 4, 4}, {0x20, 1, 6, 6}, {0x30, 1, 6, 8}, {0x40, 1, 9, 9}}},
        {"later unit wins with another file", {{{0x10, 1, 4}}, {{0x10, 2, 5}}}, {{0x10, 2, 5, 5}}},
        {"later unit widens same file", {{{0x10, 1, 4}}, {{0x10, 1, 2}}}, {{0x10, 1, 2, 4}}},
        {"later unit changes file and back", {{{0x10, 1, 4}}, {{0x10, 2, 5}, {0x10, 1, 6}}}, {{0x10, 1, 6, 6}}},
        {"line zero counts", {{{0x10, 1, 7}, {0x10, 1, 0}}}, {{0x10, 1, 0, 7}}},
        {"sequences out of order",
         {{{0x50, 1, 1}, {0x60, 1, 2}, {0x10, 2, 3}, {0x20, 2, 4}}},
         {{0x10, 2, 3, 3}, {0x20, 2, 4, 4}, {0x50, 1, 1, 1}, {0x60, 1, 2, 2}}},
        {"units out of order, shared address",
         {{{0x50, 1, 1}, {0x60, 1, 2}}, {{0x10, 2, 3}, {0x50, 2, 4}}, {{0x50, 2, 9}}},
         {{0x10, 2, 3, 3}, {0x50, 2, 4, 9}, {0x60, 1, 2, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(expectSame(merged(c.units), c.want));
        ASSERT_NO_FATAL_FAILURE(expectSame(merged(c.units), reference(c.units)));
    }
}

TEST(LineMerge, MatchesRowByRowMergeOnRandomInput) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::vector<In>> units(1 + rng() % 4);
        for (auto& u : units) {
            const size_t n = rng() % 40;
            uint64_t addr = rng() % 64;
            for (size_t i = 0; i < n; ++i) {
                if (rng() % 5 == 0)
                    addr = rng() % 64;  // a new sequence somewhere
                else
                    addr += rng() % 3;  // mostly ascending, with repeats
                u.push_back({addr, static_cast<uint32_t>(rng() % 3), static_cast<int32_t>(rng() % 6)});
            }
        }
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(expectSame(merged(units), reference(units)));
    }
}

// The same merge with tiny memory budgets: records beyond `runRecords` go to
// a scratch file in sorted runs and come back merged.
struct SpilledMerge {
    std::vector<lineInfo> records;
    size_t runs = 0;
    size_t peak = 0;
};
SpilledMerge mergedWithSpill(const std::vector<std::vector<In>>& units, size_t runRecords, size_t unitRows) {
    std::vector<lineInfo> out;
    SpilledRecords spill;
    LineMerger m(out, &spill, runRecords, unitRows);
    for (const auto& u : units) {
        for (const auto& r : u) m.add(r.address, r.file, r.line);
        m.endUnit();
    }
    EXPECT_TRUE(m.finish().has_value());
    SpilledMerge result{{}, spill.runs(), m.peakRecords()};
    if (spill.runs() == 0) {
        result.records = out;
        return result;
    }
    EXPECT_TRUE(out.empty());
    for (const lineInfo* r = spill.peek(); r != nullptr; spill.pop(), r = spill.peek()) result.records.push_back(*r);
    EXPECT_FALSE(spill.error().has_value());
    return result;
}

TEST(LineMerge, SpilledRunsGiveTheSameRecordsWithinTheBudget) {
    struct Case {
        const char* name;
        size_t runRecords, unitRows;
        int order;  // 0: ascending units, 1: descending, 2: random sequences
    };
    const Case cases[] = {
        {"in address order", 16, 8, 0},  {"units in reverse order", 16, 8, 1},          {"random", 7, 5, 2},
        {"one record per run", 1, 1, 2}, {"budget never reached", 1 << 20, 1 << 19, 2},
    };
    std::mt19937 rng(11);
    for (const auto& c : cases) {
        for (int round = 0; round < 40; ++round) {
            std::vector<std::vector<In>> units(1 + rng() % 8);
            for (size_t k = 0; k < units.size(); ++k) {
                const size_t unit = c.order == 1 ? units.size() - 1 - k : k;
                uint64_t addr = c.order == 2 ? rng() % 256 : unit * 200;
                for (size_t i = 0, n = rng() % 60; i < n; ++i) {
                    if (c.order == 2 && rng() % 6 == 0) addr = rng() % 256;
                    addr += rng() % 4;
                    units[k].push_back({addr, static_cast<uint32_t>(rng() % 3),
                                        static_cast<int32_t>(rng() % 9) - (rng() % 7 == 0 ? 1 << 30 : 0)});
                }
            }
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            const auto got = mergedWithSpill(units, c.runRecords, c.unitRows);
            ASSERT_NO_FATAL_FAILURE(expectSame(got.records, reference(units)));
            // A unit's part adds at most unitRows records past the budget before they go.
            EXPECT_LE(got.peak, c.runRecords + c.unitRows);
            if (c.runRecords == 1) {
                EXPECT_GT(got.runs, 0u);
            }
        }
    }
}

// Units that come back to the same few addresses (a shared line table
// merged again from other folders) in a merger given room for a few records:
// the records fold within the room and end as the row-by-row merge has them.
// With more addresses than the room, they go to the scratch file or, without
// one, the room grows.
TEST(LineMerge, RecordsFoldWithinTheirRoom) {
    struct Case {
        const char* name;
        size_t room;
        uint64_t addresses;  // distinct addresses the units draw from
        bool spill;
        bool withinRoom;
    };
    const Case cases[] = {
        {"few addresses", 64, 24, false, true},
        {"few addresses, with a scratch file", 64, 24, true, true},
        {"addresses filling the room", 64, 60, false, false},
        {"more addresses than room", 16, 200, false, false},
        {"more addresses than room, with a scratch file", 16, 200, true, false},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        for (int round = 0; round < 30; ++round) {
            std::vector<std::vector<In>> units(1 + rng() % 60);
            for (auto& u : units) {
                for (size_t i = 0, n = rng() % 12; i < n; ++i) {
                    u.push_back(
                        {rng() % c.addresses * 4, static_cast<uint32_t>(rng() % 3), static_cast<int32_t>(rng() % 9)});
                }
            }
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            std::vector<lineInfo> out;
            SpilledRecords spill;
            // A run of `room` records, so spilling starts once the room is full.
            LineMerger m(out, c.spill ? &spill : nullptr, c.room, 1 << 10);
            m.expectRecords(c.room);
            for (const auto& u : units) {
                for (const auto& r : u) m.add(r.address, r.file, r.line);
                m.endUnit();
            }
            ASSERT_TRUE(m.finish().has_value());
            if (c.withinRoom) {
                EXPECT_LE(m.peakRecords(), c.room);
            }
            std::vector<lineInfo> got = out;
            if (spill.runs() > 0) {
                for (const lineInfo* r = spill.peek(); r != nullptr; spill.pop(), r = spill.peek()) got.push_back(*r);
            }
            ASSERT_NO_FATAL_FAILURE(expectSame(got, reference(units)));
        }
    }
}

// The files of the records and rows held, in memory and in the scratch file.
TEST(LineMerge, MarksTheFilesOfWhatItHolds) {
    std::vector<lineInfo> out;
    SpilledRecords spill;
    LineMerger m(out, &spill, 2, 16);
    m.expectRecords(2);
    for (const In& r : std::vector<In>{{0x10, 1, 1}, {0x20, 2, 1}, {0x10, 3, 1}}) {
        m.add(r.address, r.file, r.line);
        m.endUnit();
    }
    m.add(0x30, 5, 1);  // a row not folded yet
    std::vector<bool> files(8, false);
    m.markFiles(files);
    // 0x10 went to the scratch file with file 1, then came back with file 3.
    EXPECT_EQ(files, (std::vector<bool>{false, true, true, true, false, true, false, false}));
}

TEST(LineMerge, InternerGivesBackAndReusesIndexes) {
    std::vector<std::string> names;
    PathInterner paths(names);
    const std::string longPath(100, 'x');
    const uint32_t a = *paths.intern("/a.c");
    const uint32_t b = *paths.intern(longPath);
    const uint32_t c = *paths.intern("/c.c");
    EXPECT_EQ(*paths.intern("/a.c"), a);
    EXPECT_EQ(paths.size(), 3u);
    const uint64_t bytes = paths.bytes();
    EXPECT_GE(bytes, 3 * kPathOverheadBytes + longPath.size());

    std::vector<bool> keep(paths.slots(), false);
    keep[a] = keep[c] = true;
    paths.keepOnly(keep);
    EXPECT_EQ(paths.size(), 2u);
    EXPECT_LE(paths.bytes(), bytes - longPath.size());
    EXPECT_EQ(*paths.intern("/c.c"), c);
    // The index given back names the next new path; the list does not grow.
    const uint32_t d = *paths.intern("/d.c");
    EXPECT_EQ(d, b);
    EXPECT_EQ(names[d], "/d.c");
    EXPECT_EQ(paths.slots(), 3u);
    EXPECT_NE(*paths.intern(longPath), b);
    EXPECT_EQ(names[a], "/a.c");
}

TEST(LineMerge, SortKeepsOrderOfEqualAddresses) {
    std::vector<CompactRow> rows;
    for (int i = 0; i < 100; ++i) rows.push_back({static_cast<uint64_t>((i * 37) % 10), 0, i});
    auto want = rows;
    std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.address < b.address; });
    stableSortByAddress(rows);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].address, want[i].address);
        EXPECT_EQ(rows[i].line, want[i].line);
    }
}

// Shapes of input the sort sees: compilers' sequences out of order, long
// ascending stretches, addresses differing only in high bytes, and sizes on
// both sides of the small-input path. The scratch is reused across cases, as
// the merger does, so a buffer left from a larger sort is exercised too.
TEST(LineMerge, SortMatchesStableSortOnEveryShape) {
    struct Case {
        const char* name;
        size_t n;
        uint64_t base;
        uint64_t spread;  // addresses base + [0, spread) before the shape applies
        int shape;        // 0: random, 1: ascending, 2: descending, 3: ascending runs, 4: one address
    };
    const Case cases[] = {
        {"random, small", 20, 0, 64, 0},
        {"random, one byte", 200, 0x1000, 200, 0},
        {"random, three bytes", 5000, 0x400000, 1 << 22, 0},
        {"random, every byte", 3000, 0, ~uint64_t{0}, 0},
        {"only high bytes differ", 500, 0x10, uint64_t{1} << 62, 0},
        {"ascending", 1000, 0x2000, 1 << 16, 1},
        {"descending", 1000, 0x2000, 1 << 16, 2},
        {"ascending runs in any order", 4000, 0x7f0000, 1 << 20, 3},
        {"one address", 300, 0xabc, 1, 4},
    };
    std::mt19937_64 rng(7);
    AddressSortScratch<CompactRow> scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CompactRow> rows;
        for (size_t i = 0; i < c.n; ++i) {
            const uint64_t off = c.spread == ~uint64_t{0} ? rng() : rng() % c.spread;
            rows.push_back({c.base + off, static_cast<uint32_t>(i), static_cast<int32_t>(i)});
        }
        auto byAddress = [](const CompactRow& a, const CompactRow& b) { return a.address < b.address; };
        if (c.shape == 1) std::stable_sort(rows.begin(), rows.end(), byAddress);
        if (c.shape == 2) std::stable_sort(rows.rbegin(), rows.rend(), byAddress);
        if (c.shape == 3) {
            for (size_t at = 0; at < rows.size(); at += 1 + rng() % 100) {
                const size_t end = std::min(rows.size(), at + 1 + rng() % 100);
                std::stable_sort(rows.begin() + static_cast<std::ptrdiff_t>(at),
                                 rows.begin() + static_cast<std::ptrdiff_t>(end), byAddress);
            }
        }
        if (c.shape == 4) {
            for (auto& r : rows) r.address = c.base;
        }
        // Duplicated addresses, so stability shows.
        for (size_t i = 1; i < rows.size(); i += 3) rows[i].address = rows[i - 1].address;
        auto want = rows;
        std::stable_sort(want.begin(), want.end(), byAddress);
        stableSortByAddress(rows, scratch);
        ASSERT_EQ(rows.size(), want.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].address, want[i].address) << i;
            ASSERT_EQ(rows[i].file, want[i].file) << i;
        }
    }
}

}  // namespace
}  // namespace vantrel::elfparser
