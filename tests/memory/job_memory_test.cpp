// The estimate of a symbol job's memory against what the job really holds
// through operator new at its peak, on the fixture objects and on generated
// objects with many line rows, with the default and a tiny line budget.
#include "internal/elfparser/job_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "internal/elfparser/elfparser.h"
#include "internal/logger/logger.h"
#include "memory/generated_objects.h"
#include "memory/heap_count.h"
#include "test_support/temp_dir.h"
#include "unit/elfparser/fixture_objects.h"

namespace vantrel::elfparser {
namespace {

// Above what the job held, the estimate may run this many times over, plus
// the base every job is counted with: enough room for the bounds it takes
// (a row per byte of line program), yet an estimate that far off would stall
// a run's jobs for nothing.
constexpr int64_t kMostOverestimate = 8;

struct Measured {
    bool ok = false;
    int64_t peak = 0;
    uint64_t estimate = 0;
    int64_t base = 0;
    int64_t left = 0;  // held after the job, beyond what was held before it
};

Measured measure(const std::string& object, const std::string& out) {
    Measured m;
    m.estimate = estimateJobMemory(object);
    ElfParseOption option;
    option.FilePath = object;
    option.Arch = "arm64-v8a";
    option.OutPath = out;
    logger::testing::capture(logger::Level::Info, false, [](std::string_view) {});
    heap_count::reset();
    m.base = heap_count::current();
    m.ok = Parse(option).has_value();
    m.peak = heap_count::peakSinceReset();
    m.left = heap_count::current() - m.base;
    logger::testing::reset();
    return m;
}

void expectWithin(const Measured& m) {
    EXPECT_GE(static_cast<int64_t>(m.estimate), m.peak) << "the job held more than its estimate";
    EXPECT_LE(m.left, 0) << "the job left bytes behind";
    // A job that fails early (no build ID, no symbols) holds next to nothing.
    if (!m.ok) return;
    EXPECT_LE(static_cast<int64_t>(m.estimate), kMostOverestimate * m.peak + static_cast<int64_t>(kJobBaseBytes))
        << "the estimate is far above what the job held (" << m.peak << " bytes)";
}

TEST(JobMemoryEstimate, CoversTheFixtureObjects) {
    test_support::TempDir tmp;
    int measured = 0;
    for (const std::string& variant : elf_test::allVariants()) {
        auto object = elf_test::fixtureObject(variant);
        if (!object) continue;
        SCOPED_TRACE(variant);
        const Measured m = measure(*object, tmp.at(variant + ".symbol"));
        EXPECT_GT(m.estimate, kJobBaseBytes);
        expectWithin(m);
        ++measured;
    }
    if (measured == 0) GTEST_SKIP() << "no fixture object could be built";
}

TEST(JobMemoryEstimate, CoversManyLineRowsWithAndWithoutScratchRuns) {
    test_support::TempDir tmp;
    struct Case {
        const char* name;
        uint64_t rows;
        bool shuffle;
        LineBudget budget;
    };
    const Case cases[] = {
        {"in memory", 200000, false, {}},
        {"in memory, out of order", 200000, true, {}},
        {"scratch runs", 200000, false, {4096, 2048}},
        {"scratch runs, out of order", 200000, true, {4096, 2048}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = generated_objects::lineRows(tmp, c.rows, c.shuffle);
        ASSERT_TRUE(object) << "the generator did not run";
        testing::setLineBudget(c.budget);
        const Measured m = measure(*object, tmp.at("out.symbol"));
        testing::setLineBudget({});
        ASSERT_TRUE(m.ok);
        expectWithin(m);
    }
}

// The lines after the header of the symbol file of a
// gen_shared_line_table.py object: row N at 0x10000 + 4N, on line N + 2 of
// file N modulo `files`, in the folder of the last unit, whose contribution
// comes last and so replaces every other.
std::string sharedTableLines(int units, int files, int rows, int nameLength) {
    std::string text;
    for (int r = 0; r < rows; ++r) {
        std::string name = "f" + std::to_string(r % files);
        name.resize(std::max<size_t>(name.size(), static_cast<size_t>(nameLength) - 2), '_');
        char line[100];
        std::snprintf(line, sizeof line, "%x\t%x\tshared_rows\t/build/u%d/include/", 0x10000 + 4 * r,
                      0x10000 + 4 * (r + 1), units - 1);
        text += line + name + ".c:" + std::to_string(r + 2) + "\tshared_rows\n";
    }
    return text;
}

std::string afterHeader(const std::string& symbolFile) {
    constexpr int kHeaderLines = 6;
    size_t at = 0;
    for (int i = 0; i < kHeaderLines && at != std::string::npos; ++i) {
        at = symbolFile.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    return at == std::string::npos ? std::string() : symbolFile.substr(at);
}

// Units in many compilation folders naming one line table: the table's files
// complete to other paths in every folder. Neither the files a table lists
// without a row naming them nor the paths of folders whose rows a later
// folder replaced may add up beyond the estimate.
TEST(JobMemoryEstimate, CoversUnitsSharingOneLineTableFromManyFolders) {
    test_support::TempDir tmp;
    struct Case {
        const char* name;
        int units, files, rows, nameLength;
    };
    const Case cases[] = {
        {"10,000 folders, seven rows on seven of 100 files", 10000, 100, 7, 8},
        {"1,000 folders, 4,000 files and no rows", 1000, 4000, 0, 8},
        {"300 folders, a row on each of 200 long names", 300, 200, 200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = generated_objects::sharedLineTable(tmp, c.units, c.files, c.rows, c.nameLength);
        ASSERT_TRUE(object) << "the generator did not run";
        const Measured m = measure(*object, tmp.at("out.symbol"));
        ASSERT_TRUE(m.ok);
        expectWithin(m);
        EXPECT_EQ(afterHeader(tmp.read("out.symbol")), sharedTableLines(c.units, c.files, c.rows, c.nameLength));
    }
}

TEST(JobMemoryEstimate, FollowsTheLineBudget) {
    test_support::TempDir tmp;
    auto object = generated_objects::lineRows(tmp, 200000, false);
    ASSERT_TRUE(object);
    const uint64_t whole = estimateJobMemory(*object);
    testing::setLineBudget({4096, 2048});
    const uint64_t bounded = estimateJobMemory(*object);
    testing::setLineBudget({});
    // 200,000 records of 24 bytes and their sort buffer are not counted
    // when at most 4,096 stay in memory.
    EXPECT_LT(bounded + 8 * 1000 * 1000, whole);
}

TEST(JobMemoryEstimate, WhatIsNoObjectCountsTheBase) {
    test_support::TempDir tmp;
    tmp.write("text.so", "not an object");
    EXPECT_EQ(estimateJobMemory(tmp.at("text.so")), kJobBaseBytes);
    EXPECT_EQ(estimateJobMemory(tmp.at("missing.so")), kJobBaseBytes);
    EXPECT_EQ(estimateJobMemory(tmp.path()), kJobBaseBytes);
}

}  // namespace
}  // namespace vantrel::elfparser
