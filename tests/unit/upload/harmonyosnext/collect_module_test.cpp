/*
 * Runs collectModuleFiles on module trees built in temporary folders. Each test fills the module
 * side of a ModuleRun, changes the job where the case needs it, and starts capturing the log once
 * the files are in place. It then checks the returned count, and as the case needs, the names in
 * the output folders and the log lines. Tests that place real shared objects are skipped when the
 * fixture toolchain is missing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/upload/harmonyosnext/collectors.h"
#include "internal/util/path.h"
#include "unit/upload/harmonyosnext/collect_runs.h"
#include "unit/upload/harmonyosnext/collect_support.h"

namespace vantrel::harmonyosnext {
namespace {

namespace fs = std::filesystem;
using collect_test::listDir;
using collect_test::LogLines;
using Strings = std::vector<std::string>;
using collect_test::kDefaultLibs;
using collect_test::kDefaultRelease;
using collect_test::ModuleRun;

TEST(CollectModuleFiles, FixedPlacesNamesAndCount) {
    auto so = collect_test::goodObject();
    if (!so) GTEST_SKIP() << "no fixture toolchain";
    ModuleRun run;
    run.module.write(std::string(kDefaultRelease) + "sourceMaps.map", "map");
    run.module.write(std::string(kDefaultRelease) + "obfuscation/nameCache.json", "cache");
    // Same file name in a sibling folder: the source map is taken from its one fixed place, so
    // this copy must not raise the count.
    run.module.write(std::string(kDefaultRelease) + "other/sourceMaps.map", "not searched");
    const std::string libs = kDefaultLibs;
    collect_test::placeObject(run.module, libs + "arm64-v8a/libentry.so", *so);
    // A versioned name does not end in .so, so it yields neither a symbol file nor a log line.
    collect_test::placeObject(run.module, libs + "arm64-v8a/libentry.so.1", *so);
    // Nested below the ABI folder yet still collected. The output name keeps only the ABI and the
    // file's stem, so the sub folder leaves no trace in it.
    collect_test::placeObject(run.module, libs + "x86_64/sub/x86_64/libdeep.so", *so);
    collect_test::placeObject(run.module, libs + "libtop.so", *so);
    collect_test::placeObject(run.module, libs + "x86/libx.so", *so);
    collect_test::placeObject(run.module, libs + "mips/libm.so", *so);

    LogLines log(logger::Level::Info);
    // One source map, one name cache and two objects (libentry.so and libdeep.so) make 4; the
    // other four objects placed above add nothing.
    EXPECT_EQ(collectModuleFiles(run.job), 4);
    EXPECT_EQ(run.folder(kSourceMapDir), (Strings{"entry&app&sourceMaps.map"}));
    EXPECT_EQ(run.out.read("hSourceMap/entry&app&sourceMaps.map"), "map");
    EXPECT_EQ(run.folder(kNameCacheDir), (Strings{"entry&app&nameCache.json"}));
    EXPECT_EQ(run.out.read("nameCache/entry&app&nameCache.json"), "cache");
    EXPECT_EQ(run.folder(kSymbolDir),
              (Strings{"entry&app&arm64-v8a&libentry.symbol", "entry&app&x86_64&libdeep.symbol"}));
    EXPECT_TRUE(log.all().empty());  // objects outside ABI folders are passed over silently
}

TEST(CollectModuleFiles, CompileTaskAndBuildPlaces) {
    struct Case {
        const char* type;
        const char* product;
        const char* target;
        const char* release;  // where the outputs are put
        int count;
    };
    // The count is 2 when both files lie where the job looks and 0 when neither does. Type "har"
    // reads default@HarCompileArkTS, so the same files under default@CompileArkTS give 0, while
    // "HAR" reads CompileArkTS: the comparison is case-sensitive. With p1 and t1 the path becomes
    // build/p1/cache/t1/t1@CompileArkTS, and the last row shows there is no fallback to the
    // default folders.
    const Case cases[] = {
        {"entry", "default", "default", "build/default/cache/default/default@CompileArkTS/esmodule/release/", 2},
        {"har", "default", "default", "build/default/cache/default/default@HarCompileArkTS/esmodule/release/", 2},
        {"har", "default", "default", "build/default/cache/default/default@CompileArkTS/esmodule/release/", 0},
        {"HAR", "default", "default", "build/default/cache/default/default@CompileArkTS/esmodule/release/", 2},
        {"entry", "p1", "t1", "build/p1/cache/t1/t1@CompileArkTS/esmodule/release/", 2},
        {"entry", "p1", "t1", "build/default/cache/default/default@CompileArkTS/esmodule/release/", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.product + " " + c.target + " " + c.release);
        ModuleRun run;
        run.job.moduleType = c.type;
        run.job.product = c.product;
        run.job.target = c.target;
        run.module.write(std::string(c.release) + "sourceMaps.map", "m");
        run.module.write(std::string(c.release) + "obfuscation/nameCache.json", "n");
        LogLines log(logger::Level::Info);
        EXPECT_EQ(collectModuleFiles(run.job), c.count);
        // Holds for the rows with count 0 too: finding nothing in the expected place is not
        // reported.
        EXPECT_TRUE(log.all().empty());
    }
}

TEST(CollectModuleFiles, LibraryFolderOfProductAndTarget) {
    auto so = collect_test::goodObject();
    if (!so) GTEST_SKIP() << "no fixture toolchain";
    // Only symbols are switched on, so dirs has no entry for source maps or name caches.
    ModuleRun run(false, false, true);
    run.job.product = "p1";
    run.job.target = "t1";
    collect_test::placeObject(run.module, "build/p1/intermediates/libs/t1/armeabi-v7a/liba.so", *so);
    // Right product but wrong target: the folder below libs must be the job's target t1, so
    // libb.so stays out and the count is 1.
    collect_test::placeObject(run.module, "build/p1/intermediates/libs/default/armeabi-v7a/libb.so", *so);
    EXPECT_EQ(collectModuleFiles(run.job), 1);
    EXPECT_EQ(run.folder(kSymbolDir), (Strings{"entry&app&armeabi-v7a&liba.symbol"}));
}

TEST(CollectModuleFiles, FailedCopyIsLoggedAndNotCounted) {
    auto so = collect_test::goodObject();
    if (!so) GTEST_SKIP() << "no fixture toolchain";
    ModuleRun run;
    run.module.write(std::string(kDefaultRelease) + "sourceMaps.map", "map");
    const std::string cache = run.module.write(std::string(kDefaultRelease) + "obfuscation/nameCache.json", "c");
    collect_test::placeObject(run.module, std::string(kDefaultLibs) + "arm64-v8a/liba.so", *so);
    // Same file name as the object above but another ABI. The ABI is part of the output name, so
    // the two do not collide and both count.
    collect_test::placeObject(run.module, std::string(kDefaultLibs) + "x86_64/liba.so", *so);
    // A directory in the way of the name cache's destination.
    const std::string blocked = run.out.at("nameCache/entry&app&nameCache.json");
    // Opening a directory for writing fails even for root, which makes this a dependable way to
    // break one copy.
    fs::create_directories(blocked);

    LogLines log(logger::Level::Info);
    // The source map and the two objects still count, so one failed copy does not stop the rest.
    EXPECT_EQ(collectModuleFiles(run.job), 3);
    EXPECT_EQ(log.all(), (Strings{"ERR fail to copy nameCache file:" + util::cleanPath(cache) + "error:open " +
                                  util::cleanPath(blocked) + ": Is a directory"}));
}

TEST(CollectModuleFiles, ModuleNameWithSeparatorWritesNothing) {
    // A backslash is refused as '/' is: on Windows it is a separator too.
    struct Case {
        std::string module, package;
    };
    // One bad field is enough: the first two rows spoil the module name, the third only the
    // package name.
    const Case cases[] = {{"../../../x", "app"}, {"..\\..\\..\\tmp\\zipslip", "app"}, {"entry", "@s+..\\x"}};
    for (const Case& c : cases) {
        ModuleRun run;
        run.job.module = c.module;
        run.job.packageName = c.package;
        run.module.write(std::string(kDefaultRelease) + "sourceMaps.map", "map");
        LogLines log(logger::Level::Info);
        EXPECT_EQ(collectModuleFiles(run.job), 0) << c.module << " " << c.package;
        // Exactly one line for the whole job, naming the module folder rather than a file: the
        // names are refused once, not per file found.
        EXPECT_EQ(log.all(), (Strings{"ERR module or package name cannot be part of a file name, ignore path: " +
                                      run.module.path()}));
        EXPECT_TRUE(run.folder(kSourceMapDir).empty());
    }
}

}  // namespace
}  // namespace vantrel::harmonyosnext
