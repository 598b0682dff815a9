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

}  // namespace
}  // namespace vantrel::elfparser
