/*
 * Runs collectNormalFiles on folder trees that are searched at any depth, and checks the two
 * predicates that recognise this program's own temporary output by name. Most tests fill the
 * source side of a NormalRun, run the job and compare the count, the output folders and the log.
 * The test with the output inside the searched tree sets up its job by hand, because a NormalRun
 * keeps the two in separate folders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/upload/harmonyosnext/collectors.h"
#include "internal/upload/harmonyosnext/output_names.h"
#include "unit/upload/harmonyosnext/collect_runs.h"
#include "unit/upload/harmonyosnext/collect_support.h"

namespace vantrel::harmonyosnext {
namespace {

namespace fs = std::filesystem;
using collect_test::listDir;
using collect_test::LogLines;
using Strings = std::vector<std::string>;
using collect_test::NormalRun;

TEST(CollectNormalFiles, LaterFileOfOneNameReplacesEarlierAndBothCount) {
    NormalRun run;
    run.src.write("a/sourceMaps.map", "A");
    run.src.write("b/sourceMaps.map", "B");
    // Here the matching name belongs to part of a folder's name, and the file inside is called x,
    // so neither is collected.
    run.src.write("b/sourceMaps.map.d/x", "not a match");
    // The result counts copies made, not files left: two copies go to one output name, giving 2
    // with a single file in the folder.
    EXPECT_EQ(collectNormalFiles(run.job), 2);
    EXPECT_EQ(run.folder(kSourceMapDir), (Strings{"entry&a+b&sourceMaps.map"}));
    // Content "B" shows that folder a is visited before folder b; the later copy overwrites the
    // earlier one.
    EXPECT_EQ(run.out.read("hSourceMap/entry&a+b&sourceMaps.map"), "B");
}

TEST(CollectNormalFiles, SwitchedOffCategoriesAreIgnored) {
    auto so = collect_test::goodObject();
    if (!so) GTEST_SKIP() << "no fixture toolchain";
    NormalRun run(false, false, true);
    run.src.write("sourceMaps.map", "m");
    run.src.write("nameCache.json", "n");
    collect_test::placeObject(run.src, "x86_64/liba.so", *so);
    collect_test::placeObject(run.src, "armeabi-v7a/liba.so", *so);
    EXPECT_EQ(collectNormalFiles(run.job), 2);
    EXPECT_EQ(run.folder(kSymbolDir), (Strings{"entry&a+b&armeabi-v7a&liba.symbol", "entry&a+b&x86_64&liba.symbol"}));
    // makeSubDirs creates no folder for a category that is off, and the collection must not create
    // one either.
    EXPECT_FALSE(fs::exists(run.out.at(kSourceMapDir)));

    NormalRun maps(true, false, false);
    maps.src.write("nameCache.json", "n");
    collect_test::placeObject(maps.src, "x86_64/liba.so", *so);
    LogLines log;
    EXPECT_EQ(collectNormalFiles(maps.job), 0);
    // The capture also takes debug lines, so files of a category that is off are passed over
    // without even a debug message.
    EXPECT_TRUE(log.all().empty());
}

TEST(CollectNormalFiles, SingleFilePath) {
    NormalRun run;
    // The job's path is the file itself instead of a folder; the walk then has this one entry, and
    // the name is matched as usual.
    run.job.path = run.src.write("deep/sourceMaps.map", "m");
    EXPECT_EQ(collectNormalFiles(run.job), 1);
    EXPECT_EQ(run.out.read("hSourceMap/entry&a+b&sourceMaps.map"), "m");
}

TEST(CollectNormalFiles, MissingPathEndsTheWalk) {
    NormalRun run;
    run.job.path = run.src.at("missing");
    LogLines log;
    EXPECT_EQ(collectNormalFiles(run.job), 0);
    // The failure comes from examining the root of the walk, so there is one error line and a
    // count of 0.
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
    // The explicit length 3 keeps the NUL inside the module name; built from the literal alone,
    // the string would end after "a" and be an acceptable name.
    const Case cases[] = {{"../../escape", "a+b"},
                          {std::string("a\0b", 3), "a+b"},
                          {"..\\..\\..\\tmp\\zipslip", "a+b"},
                          {"entry", "a\\b"},
                          {"entry", "..\\x"}};
    // All rows share one run: a refused job writes nothing, so no row can disturb the next.
    for (const Case& c : cases) {
        run.job.module = c.module;
        run.job.packageName = c.package;
        LogLines log;
        EXPECT_EQ(collectNormalFiles(run.job), 0);
        EXPECT_EQ(log.all(), (Strings{"ERR module or package name cannot be part of a file name, ignore path: " +
                                      run.src.path()}));
    }
    EXPECT_TRUE(run.folder(kSourceMapDir).empty());
    // listDir sorts by name, which is why the symbol folder stands second here although
    // makeSubDirs adds it last.
    EXPECT_EQ(listDir(run.out.path()), (Strings{kSourceMapDir, kSymbolDir, kNameCacheDir}));
}

// The output folder inside the tree being collected: this run's collection
// folder, another run's (also one of a run killed long ago) and a bundle
// still being written are skipped; look-alikes elsewhere are collected.
TEST(CollectNormalFiles, OwnOutputInsideTheTreeIsSkipped) {
    // One tree holds both the sources and the output folder, so the walk comes across its own
    // results.
    test_support::TempDir tree;
    const std::string output = tree.at("out");
    const std::string collectDir = output + "/VantrelSymbol_20240630174501";
    SubDirs dirs = collect_test::makeSubDirs(collectDir, true, true, false);
    collectTaskOption job;
    job.normal = true;
    job.path = tree.path();
    job.outDir = collectDir;
    job.module = "m";
    job.packageName = "p";
    job.subDirs = &dirs;

    tree.write("src/app.sourcemap.map", "1");
    // If this folder were walked, the earlier copy would be collected again under a doubled
    // prefix, as m&p&m&p&app.sourcemap.map.
    tree.write("out/VantrelSymbol_20240630174501/hSourceMap/m&p&app.sourcemap.map", "copied before");
    tree.write("out/VantrelSymbol_20240630174501_2/hSourceMap/m&p&x.sourcemap.map", "another run's");
    tree.write("out/VantrelSymbol_19990101000000/nameCache/m&p&old.namecache.json", "a killed run's");
    tree.write("out/.VantrelSymbol-k3j9x0.tmp", "half a bundle");
    // Not this program's output: a name that only looks alike, or one in
    // another folder.
    tree.write("out/VantrelSymbol_2024/b.sourcemap.map", "2");
    tree.write("elsewhere/VantrelSymbol_20240630174501/c.sourcemap.map", "3");

    LogLines log;
    // Only app, b and c count; the files in the skipped folders appear neither here nor in the
    // listings below.
    EXPECT_EQ(collectNormalFiles(job), 3);
    EXPECT_EQ(listDir(collectDir + "/hSourceMap"),
              (Strings{"m&p&app.sourcemap.map", "m&p&b.sourcemap.map", "m&p&c.sourcemap.map"}));
    EXPECT_EQ(listDir(collectDir + "/nameCache"), Strings{});
    // Each skip logged with the path, here reduced to the folder and name
    // (Windows spells the separators its own way).
    Strings skipped;
    for (const std::string& line : log.starting("DBG skip output of this program: ")) {
        std::string path = line.substr(std::string("DBG skip output of this program: ").size());
        std::replace(path.begin(), path.end(), '\\', '/');
        std::string outputSlashed = output;
        std::replace(outputSlashed.begin(), outputSlashed.end(), '\\', '/');
        EXPECT_TRUE(path.starts_with(outputSlashed)) << path;
        // Replacing separators keeps the length, so output.size() still fits the changed path; the
        // extra 1 drops the slash after the folder.
        skipped.push_back(path.substr(output.size() + 1));
    }
    // The names are compared in the order they were logged, without sorting. A skipped folder
    // gives one line, not one for each file in it.
    EXPECT_EQ(skipped, (Strings{".VantrelSymbol-k3j9x0.tmp", "VantrelSymbol_19990101000000",
                                "VantrelSymbol_20240630174501", "VantrelSymbol_20240630174501_2"}));
}

TEST(OutputNames, TemporaryFoldersAndBundles) {
    struct Case {
        const char* name;
        bool collectDir;
        bool bundle;
    };
    // A collection folder needs exactly 14 digits after the prefix, optionally followed by an
    // underscore and a number: 13 or 15 digits, a bare underscore or a letter fail. A bundle needs
    // the leading dot, something between the dash and the suffix, and .tmp at the very end.
    const Case cases[] = {
        {"VantrelSymbol_20240630174501", true, false},      {"VantrelSymbol_20240630174501_2", true, false},
        {"VantrelSymbol_20240630174501_1000", true, false}, {"VantrelSymbol_2024063017450", false, false},
        {"VantrelSymbol_202406301745011", false, false},    {"VantrelSymbol_20240630174501_", false, false},
        {"VantrelSymbol_20240630174501_x", false, false},   {"VantrelSymbol_2024063017450a", false, false},
        {"vantrelsymbol_20240630174501", false, false},     {"VantrelSymbol&1.0&b.zip", false, false},
        {".VantrelSymbol-a1b2c3.tmp", false, true},         {".VantrelSymbol-.tmp", false, false},
        {".VantrelSymbol-a1b2c3.tmp.x", false, false},      {"VantrelSymbol-a1b2c3.tmp", false, false},
    };
    // Both predicates see each name, so a name accepted by one is also shown to be refused by the
    // other.
    for (const Case& c : cases) {
        EXPECT_EQ(isTempCollectDirName(c.name), c.collectDir) << c.name;
        EXPECT_EQ(isTempBundleName(c.name), c.bundle) << c.name;
    }
}

}  // namespace
}  // namespace vantrel::harmonyosnext
