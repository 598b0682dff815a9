// Module collection on what only POSIX systems have: FIFOs and link loops in
// a module's library folder. The rest is in collect_module_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/upload/harmonyosnext/collectors.h"
#include "unit/upload/harmonyosnext/collect_fifo.h"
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

TEST(CollectModuleFiles, BadLibraryFoldersAndFiles) {
    auto so = collect_test::goodObject();
    if (!so) GTEST_SKIP() << "no fixture toolchain";
    {
        // A library folder that is a file: nothing to walk, nothing logged.
        ModuleRun run;
        run.module.write("build/default/intermediates/libs/default", "a file");
        LogLines log(logger::Level::Info);
        EXPECT_EQ(collectModuleFiles(run.job), 0);
        EXPECT_TRUE(log.all().empty());
    }
    {
        // FIFOs, link loops and objects that are not ELF never hang and never count;
        // the good object next to them still does.
        ModuleRun run;
        const std::string abi = std::string(kDefaultLibs) + "arm64-v8a/";
        collect_test::makeFifo(run.module, abi + "fifo.so");
        collect_test::makeFifo(run.module, std::string(kDefaultRelease) + "sourceMaps.map");
        fs::create_symlink("loop.so", run.module.at(abi + "loop.so"));
        fs::create_symlink(run.module.path(), run.module.at(abi + "up"));
        run.module.write(abi + "text.so", "text");
        collect_test::placeObject(run.module, abi + "zgood.so", *so);
        LogLines log(logger::Level::Info);
        EXPECT_EQ(collectModuleFiles(run.job), 1);
        EXPECT_EQ(run.folder(kSymbolDir), (Strings{"entry&app&arm64-v8a&zgood.symbol"}));
        const std::string fifoMap = run.module.at(std::string(kDefaultRelease) + "sourceMaps.map");
        EXPECT_TRUE(
            log.has("ERR fail to copy sourceMap file:" + fifoMap + "error:open " + fifoMap + ": not a regular file"));
        EXPECT_EQ(log.starting("WRN open elf file error, filePath:" + run.module.at(abi + "fifo.so")).size(), 1u);
        EXPECT_EQ(log.starting("WRN open elf file error, filePath:" + run.module.at(abi + "loop.so")).size(), 1u);
        EXPECT_EQ(log.starting("ERR read elf file error, filePath: " + run.module.at(abi + "text.so")).size(), 1u);
    }
}

}  // namespace
}  // namespace vantrel::harmonyosnext
