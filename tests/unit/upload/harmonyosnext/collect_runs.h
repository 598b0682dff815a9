// The two kinds of collection run of the tests: a module folder and a
// normal path, each with its own output folders.
#pragma once

#include <string>
#include <vector>

#include "internal/upload/harmonyosnext/collectors.h"
#include "test_support/temp_dir.h"
#include "unit/upload/harmonyosnext/collect_support.h"

namespace collect_test {

// Matches the job that ModuleRun sets up (type entry, product and target default); a test that
// changes those must spell out its own path. The trailing slash lets tests append a file name
// directly.
inline constexpr const char* kDefaultRelease = "build/default/cache/default/default@CompileArkTS/esmodule/release/";
inline constexpr const char* kDefaultLibs = "build/default/intermediates/libs/default/";

// The job points at dirs in the same object, so use a run where it was constructed: in a copy,
// job.subDirs would still refer to the original's map.
struct ModuleRun {
    test_support::TempDir module;
    test_support::TempDir out;
    vantrel::harmonyosnext::SubDirs dirs;
    vantrel::harmonyosnext::collectTaskOption job;

    explicit ModuleRun(bool sourceMap = true, bool nameCache = true, bool symbol = true) {
        dirs = makeSubDirs(out.path(), sourceMap, nameCache, symbol);
        job.path = module.path();
        job.outDir = out.path();
        job.module = "entry";
        job.packageName = "app";
        job.moduleType = "entry";
        job.product = "default";
        job.target = "default";
        job.subDirs = &dirs;
    }
    // A switched-off category has no folder and lists as empty, just like one that received no
    // files.
    std::vector<std::string> folder(const char* name) const { return listDir(out.at(name)); }
};

// Like ModuleRun, it holds a pointer into itself. The plus sign in the package name reaches output
// names unchanged, as in entry&a+b&sourceMaps.map.
struct NormalRun {
    test_support::TempDir src;
    test_support::TempDir out;
    vantrel::harmonyosnext::SubDirs dirs;
    vantrel::harmonyosnext::collectTaskOption job;

    explicit NormalRun(bool sourceMap = true, bool nameCache = true, bool symbol = true) {
        dirs = makeSubDirs(out.path(), sourceMap, nameCache, symbol);
        job.normal = true;
        job.path = src.path();
        job.outDir = out.path();
        job.module = "entry";
        job.packageName = "a+b";
        job.subDirs = &dirs;
    }
    std::vector<std::string> folder(const char* name) const { return listDir(out.at(name)); }
};

}  // namespace collect_test
