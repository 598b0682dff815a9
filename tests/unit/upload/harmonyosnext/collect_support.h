// Helpers of the collection tests: captured log lines, folder listings,
// collection folders and shared objects built at test time.
#pragma once

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/upload/harmonyosnext/options.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"
#include "unit/elfparser/fixture_objects.h"

namespace collect_test {

namespace fs = std::filesystem;

// Every log line as "TAG message" (for example "INF normal path detected:
// /x") while alive; workers log concurrently.
using LogLines = test_support::LogCapture;

// Sorted names in a folder (empty when it does not exist).
inline std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Creates the collection folders of the switched-on categories below `out`.
inline vantrel::harmonyosnext::SubDirs makeSubDirs(const std::string& out, bool sourceMap, bool nameCache,
                                                   bool symbol) {
    vantrel::harmonyosnext::SubDirs dirs;
    auto add = [&](bool on, const char* name) {
        if (!on) return;
        fs::create_directories(out + "/" + name);
        dirs[name] = out + "/" + name;
    };
    add(sourceMap, vantrel::harmonyosnext::kSourceMapDir);
    add(nameCache, vantrel::harmonyosnext::kNameCacheDir);
    add(symbol, vantrel::harmonyosnext::kSymbolDir);
    return dirs;
}

// A shared object with build ID, symbols and DWARF lines whose symbol job
// succeeds; nullopt when the fixture toolchain is missing.
inline std::optional<std::string> goodObject() { return elf_test::fixtureObject("gcc-dwarf4-O0"); }

// Copies the fixture object to dir/rel (parents created).
inline void placeObject(const test_support::TempDir& dir, const std::string& rel, const std::string& object) {
    const fs::path p = dir.at(rel);
    fs::create_directories(p.parent_path());
    fs::copy_file(object, p, fs::copy_options::overwrite_existing);
}

}  // namespace collect_test
