// A collection run of 25 shared objects (five normal paths of five objects:
// the five collection jobs and their five symbol jobs each) under a small
// memory budget: the jobs wait for each other, the run stays within the
// budget, and every symbol file is the one a job alone writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "internal/elfparser/elfparser.h"
#include "internal/elfparser/job_memory.h"
#include "internal/logger/logger.h"
#include "internal/upload/harmonyosnext/collect.h"
#include "internal/util/memory_budget.h"
#include "memory/generated_objects.h"
#include "memory/heap_count.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "unit/elfparser/fixture_objects.h"

namespace vantrel::harmonyosnext {
namespace {

namespace fs = std::filesystem;

constexpr int kPaths = 5;
constexpr int kObjectsPerPath = 5;
// Jobs that fit in the budget at once, by their estimates.
constexpr uint64_t kJobsInBudget = 3;
// What the run holds besides its symbol jobs: pools, the walks, job lists,
// log lines.
constexpr int64_t kRunSlack = int64_t{4} << 20;

const char* const kAbis[] = {"arm64-v8a", "armeabi-v7a", "x86_64"};

std::string fileText(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return "<none>";
    return test_support::readFile(path);
}

TEST(MemoryBudgetRun, TwentyFiveObjectsStayWithinTheBudgetAndWriteWhatJobsAloneWrite) {
    std::vector<std::string> objects;
    for (const std::string& variant : elf_test::allVariants()) {
        auto object = elf_test::fixtureObject(variant);
        if (!object) continue;
        // Objects the job passes over write nothing to compare.
        test_support::TempDir probe;
        elfparser::ElfParseOption alone{*object, "x86_64", probe.at("probe"), 0};
        logger::testing::capture(logger::Level::Info, false, [](std::string_view) {});
        const bool written = elfparser::Parse(alone).has_value();
        logger::testing::reset();
        if (written) objects.push_back(*object);
    }
    if (objects.empty()) GTEST_SKIP() << "no fixture object could be built";

    // Five folders of five objects, named apart so the symbol files are.
    test_support::TempDir src, out, aloneDir;
    std::vector<std::string> paths;
    std::map<std::string, std::string> expected;  // symbol file name -> contents of a job alone
    uint64_t largest = 0;
    for (int p = 0; p < kPaths; ++p) {
        const std::string path = src.at("path" + std::to_string(p));
        paths.push_back(path);
        for (int o = 0; o < kObjectsPerPath; ++o) {
            const int n = p * kObjectsPerPath + o;
            const std::string& object = objects[static_cast<size_t>(n) % objects.size()];
            const std::string abi = kAbis[n % 3];
            const std::string stem = "lib" + std::to_string(n);
            fs::create_directories(path + "/" + abi);
            fs::copy_file(object, path + "/" + abi + "/" + stem + ".so");
            largest = std::max(largest, elfparser::estimateJobMemory(object));

            const std::string name = "entry&app&" + abi + "&" + stem + ".symbol";
            elfparser::ElfParseOption alone{path + "/" + abi + "/" + stem + ".so", abi, aloneDir.at(name), 0};
            logger::testing::capture(logger::Level::Info, false, [](std::string_view) {});
            ASSERT_TRUE(elfparser::Parse(alone).has_value());
            logger::testing::reset();
            expected[name] = fileText(aloneDir.at(name));
        }
    }

    UploadCommandOptions options;
    options.Symbol = true;
    options.Modules = std::vector<std::string>{"entry"};
    options.Packages = std::vector<std::string>{"app"};
    util::MemoryBudget budget(kJobsInBudget * largest);

    logger::testing::capture(logger::Level::Info, false, [](std::string_view) {});
    heap_count::reset();
    const util::Status st = Process(paths, options, out.path(), nullptr, &budget).status;
    const int64_t heapPeak = heap_count::peakSinceReset();
    logger::testing::reset();
    ASSERT_TRUE(st.has_value()) << st.error().message;

    EXPECT_LE(budget.peakBytes(), budget.capacity());
    EXPECT_GE(budget.peakJobs(), 2u);
    EXPECT_GT(budget.waited(), 0u) << "no job waited: the budget bound nothing";
    EXPECT_LE(heapPeak, static_cast<int64_t>(budget.capacity()) + kRunSlack)
        << "the run held more than its budget and the slack";

    std::map<std::string, std::string> got;
    for (const auto& entry : fs::directory_iterator(out.at("hSymbol"))) {
        got[entry.path().filename().string()] = fileText(entry.path().string());
    }
    EXPECT_EQ(got.size(), static_cast<size_t>(kPaths * kObjectsPerPath));
    EXPECT_TRUE(got == expected) << "a symbol file differs from the one its job wrote alone";
}

// Objects whose compile units all name one line table from their own
// compilation folders, three at once under a budget of 100 MiB: their
// estimates bound what their jobs hold, so the run stays within the budget.
TEST(MemoryBudgetRun, ObjectsSharingALineTableFromManyFoldersStayWithinTheBudget) {
    struct Shape {
        int units, files, rows;
    };
    const Shape shapes[] = {{10000, 100, 7}, {1000, 4000, 0}, {10000, 100, 7}};
    test_support::TempDir src, out;
    const std::string path = src.at("path");
    for (size_t i = 0; i < std::size(shapes); ++i) {
        const Shape& s = shapes[i];
        auto object = generated_objects::sharedLineTable(src, s.units, s.files, s.rows, 8);
        ASSERT_TRUE(object) << "the generator did not run";
        const std::string abi = kAbis[i % 3];
        fs::create_directories(path + "/" + abi);
        fs::copy_file(*object, path + "/" + abi + "/lib" + std::to_string(i) + ".so");
    }

    UploadCommandOptions options;
    options.Symbol = true;
    options.Modules = std::vector<std::string>{"entry"};
    options.Packages = std::vector<std::string>{"app"};
    util::MemoryBudget budget(uint64_t{100} << 20);

    logger::testing::capture(logger::Level::Info, false, [](std::string_view) {});
    heap_count::reset();
    const util::Status st = Process({path}, options, out.path(), nullptr, &budget).status;
    const int64_t heapPeak = heap_count::peakSinceReset();
    logger::testing::reset();
    ASSERT_TRUE(st.has_value()) << st.error().message;

    EXPECT_LE(budget.peakBytes(), budget.capacity());
    EXPECT_LE(heapPeak, static_cast<int64_t>(budget.capacity()) + kRunSlack)
        << "the run held more than its budget and the slack";
    size_t written = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out.at("hSymbol"))) ++written;
    EXPECT_EQ(written, std::size(shapes));
}

}  // namespace
}  // namespace vantrel::harmonyosnext
