/*
 * Runs collectNormalFiles over small temporary source trees and checks the count it returns, the
 * files it leaves in the output folders and the lines it logs. A test fills run.src, adjusts
 * run.job where needed, makes the call and then reads run.out. Output names are joined with & from
 * the module, the package and the file name, with the architecture folder added for symbols, so
 * the tests also fix which inputs share one output name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/upload/harmonyosnext/collect.h"
#include "unit/harmonyosnext/collect_runs.h"
#include "unit/harmonyosnext/collect_support.h"

namespace vantrel::harmonyosnext {
namespace {

namespace fs = std::filesystem;
using collect_test::listDir;
using collect_test::LogLines;
using Strings = std::vector<std::string>;
using collect_test::NormalRun;

TEST(CollectNormalFiles, LaterFileOfOneNameReplacesEarlierAndBothCount) {
    NormalRun run;
    // The source folder is not part of the output name, so both maps are written to the same file
    // and the content from b remains. The entry under sourceMaps.map.d is there because a folder
    // name that only begins like a match must not count.
    run.src.write("a/sourceMaps.map", "A");
    run.src.write("b/sourceMaps.map", "B");
    run.src.write("b/sourceMaps.map.d/x", "not a match");
    EXPECT_EQ(collectNormalFiles(run.job), 2);
    EXPECT_EQ(run.folder(kSourceMapDir), (Strings{"entry&a+b&sourceMaps.map"}));
    EXPECT_EQ(run.out.read("hSourceMap/entry&a+b&sourceMaps.map"), "B");
}

TEST(CollectNormalFiles, SwitchedOffCategoriesAreIgnored) {
    auto so = collect_test::goodObject();
    if (!so) GTEST_SKIP() << "no fixture toolchain";
    // With only the third flag set, the two objects are collected and the map and name cache are
    // passed over. Both objects are called liba.so, and the architecture folder in the output name
    // keeps them apart.
    NormalRun run(false, false, true);
    run.src.write("sourceMaps.map", "m");
    run.src.write("nameCache.json", "n");
    collect_test::placeObject(run.src, "x86_64/liba.so", *so);
    collect_test::placeObject(run.src, "armeabi-v7a/liba.so", *so);
    EXPECT_EQ(collectNormalFiles(run.job), 2);
    EXPECT_EQ(run.folder(kSymbolDir), (Strings{"entry&a+b&armeabi-v7a&liba.symbol", "entry&a+b&x86_64&liba.symbol"}));
    EXPECT_FALSE(fs::exists(run.out.at(kSourceMapDir)));

    NormalRun maps(true, false, false);
    maps.src.write("nameCache.json", "n");
    collect_test::placeObject(maps.src, "x86_64/liba.so", *so);
    // Capturing starts just before the call, to show that files of switched-off categories are
    // skipped without a message.
    LogLines log;
    EXPECT_EQ(collectNormalFiles(maps.job), 0);
    EXPECT_TRUE(log.all().empty());
}

TEST(CollectNormalFiles, SingleFilePath) {
    NormalRun run;
    // The job path may name a file instead of a folder; its parent folder leaves no trace in the
    // output name.
    run.job.path = run.src.write("deep/sourceMaps.map", "m");
    EXPECT_EQ(collectNormalFiles(run.job), 1);
    EXPECT_EQ(run.out.read("hSourceMap/entry&a+b&sourceMaps.map"), "m");
}

TEST(CollectNormalFiles, MissingPathEndsTheWalk) {
    NormalRun run;
    run.job.path = run.src.at("missing");
    LogLines log;
    // A missing path is reported through the log and a count of zero.
    EXPECT_EQ(collectNormalFiles(run.job), 0);
    EXPECT_EQ(log.all(), (Strings{"ERR fail to walk path:" + run.job.path + ", error:lstat " + run.job.path +
                                  ": No such file or directory"}));
}

TEST(CollectNormalFiles, NamesWithPathSeparatorsWriteNothing) {
    NormalRun run;
    run.src.write("sourceMaps.map", "m");
    // A backslash is refused as '/' is: on Windows it is a separator too.
    struct Case {
        std::string module, package;
    };
    // The NUL case passes its length explicitly, because building the string from the literal
    // alone would stop at the NUL and leave the harmless name a.
    const Case cases[] = {{"../../escape", "a+b"},
                          {std::string("a\0b", 3), "a+b"},
                          {"..\\..\\..\\tmp\\zipslip", "a+b"},
                          {"entry", "a\\b"},
                          {"entry", "..\\x"}};
    for (const Case& c : cases) {
        run.job.module = c.module;
        run.job.packageName = c.package;
        LogLines log;
        EXPECT_EQ(collectNormalFiles(run.job), 0);
        EXPECT_EQ(log.all(), (Strings{"ERR module or package name cannot be part of a file name, ignore path: " +
                                      run.src.path()}));
    }
    // The category folders exist but hold nothing, and the output root has no other entry.
    EXPECT_TRUE(run.folder(kSourceMapDir).empty());
    EXPECT_EQ(listDir(run.out.path()), (Strings{kSourceMapDir, kSymbolDir, kNameCacheDir}));
}

}  // namespace
}  // namespace vantrel::harmonyosnext
