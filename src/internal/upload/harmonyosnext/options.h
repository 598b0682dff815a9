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

// The request of one `upload` run: bound to the command's flags and
// completed by its pre-run check, then only read. What the run finds and
// makes (its collection directory, the app's version and build ID, the
// package names in file-name form) travels in values of its own.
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

// Creates collectDir/<folder> (with parents, 0777 before the umask) for
// each category the request switches on, in the order hSourceMap,
// nameCache, hSymbol; stops at the first failure.
util::Result<SubDirs> initOutDir(const std::string& collectDir, const UploadCommandOptions& request);

}  // namespace vantrel::harmonyosnext
