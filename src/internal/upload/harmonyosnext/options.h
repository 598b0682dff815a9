// The options of one `upload` run and the record of one collection job, and
// the category folders of the collection directory.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/util/error.h"

namespace vantrel::util {
class MemoryBudget;
}

namespace vantrel::harmonyosnext {

class CollectReport;

inline constexpr const char* kSourceMapDir = "hSourceMap";
inline constexpr const char* kNameCacheDir = "nameCache";
inline constexpr const char* kSymbolDir = "hSymbol";
inline constexpr int32_t kDefaultDemangleBatchSize = 4096;

// Bound to the `upload` command's flags; completed by its pre-run check,
// then read (and partly rewritten) by the pipeline and the collection driver
// before any worker starts. Read only while workers run.
struct UploadCommandOptions {
    std::string AppVersion;
    std::string BuildId;
    std::string Platform;
    bool SourceMap = false;
    bool NameCache = false;
    bool Symbol = false;
    std::string Product = "default";
    std::string Target = "default";
    // Not set (flag never used) differs from set to an empty list.
    std::optional<std::vector<std::string>> Modules;
    std::optional<std::vector<std::string>> Packages;
    std::string Output;
    bool RemoveOutput = false;
    bool NoUpload = false;
    int32_t DemangleBatchSize = kDefaultDemangleBatchSize;
    int32_t UploadRetries = 0;
};

// Folder name ("hSourceMap", ...) -> full path; only switched-on categories.
using SubDirs = std::map<std::string, std::string>;

// One collection job: a module directory or a normal path.
struct collectTaskOption {
    bool normal = false;
    std::string path;
    std::string outDir;
    std::string module;
    std::string packageName;
    std::string moduleType;
    std::string product;
    std::string target;
    const SubDirs* subDirs = nullptr;      // shared by all jobs, read only
    CollectReport* report = nullptr;       // shared by all jobs; absent when nobody reports on the run
    util::MemoryBudget* budget = nullptr;  // shared by all symbol jobs; absent: no bound
    int32_t DemangleBatchSize = kDefaultDemangleBatchSize;
};

// Creates Output/<folder> (with parents, 0777 before the umask) for each
// switched-on category in the order hSourceMap, nameCache, hSymbol; stops at
// the first failure.
util::Result<SubDirs> initOutDir(const UploadCommandOptions& options);

}  // namespace vantrel::harmonyosnext
