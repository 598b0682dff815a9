// Collection of source maps, name caches and symbol files into the
// collection directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/elfparser/records.h"
#include "internal/upload/harmonyosnext/model.h"
#include "internal/upload/harmonyosnext/options.h"
#include "internal/upload/harmonyosnext/report.h"
#include "internal/util/concurrency/task_pool.h"
#include "internal/util/error.h"

namespace vantrel::harmonyosnext {

// Error text when nothing at all was collected.
inline constexpr const char* kNoFilesToCollect = "no files to collect";

// Classifies each path (project, module, normal), collects on a pool of at
// most five jobs, each with its own pool of at most five symbol jobs.
// Options.Output must name the fresh collection directory. `report`, when
// given, learns what the run met while it runs.
util::Status Process(const std::vector<std::string>& paths, UploadCommandOptions& options,
                     CollectReport* report = nullptr);

// Fills AppVersion and BuildId where they are empty.
void setUploadOption(UploadCommandOptions& options, const HApp& app);

// The two collectors; each returns the number of files it put into the
// collection directory.
int collectModuleFiles(const collectTaskOption& option);
int collectNormalFiles(const collectTaskOption& option);

// Pieces shared by the two collectors.

// ABI folder names whose shared objects become symbol jobs.
inline constexpr const char* kValidAbiNames[] = {"armeabi-v7a", "arm64-v8a", "x86_64"};
inline constexpr const char* kSharedObjectExt = ".so";
inline constexpr const char* kSymbolFileExt = ".symbol";
inline constexpr char kNameJoiner = '&';

bool isValidAbiName(std::string_view name);

// Extension of a base name: from its last '.', empty when there is none.
std::string_view fileExtension(std::string_view baseName);

// "module&package&rest": the parts of every collected file's name.
std::string collectedFileName(const collectTaskOption& option, std::string_view rest);

// Module and package names become part of file names inside the collection
// folders, so they must not hold a path separator or a NUL (a module named
// "../x" would otherwise write outside the collection directory). Logs and
// returns false when they do.
bool checkNameParts(const collectTaskOption& option);

// Source files are opened only when they are regular files (links followed):
// opening a FIFO would block the worker for good, and a device has no end.
util::Status checkRegularFile(const std::string& path);

// One job's pool of symbol jobs (at most five run at once), each job's
// outcome told to `report` when given.
using SymbolPool = util::TaskPool<elfparser::ElfParseOption, util::Status>;
SymbolPool newSymbolPool(CollectReport* report = nullptr);
// Queues the symbol job of the shared object at `path` (base name `base`,
// ending in ".so") found in the ABI folder `abi`; its symbol file goes to
// `folder` as module&package&abi&stem.symbol.
void addSymbolJob(SymbolPool& pool, const collectTaskOption& option, const std::string& folder, const std::string& path,
                  std::string_view abi, std::string_view base);
// Runs the pool and counts the jobs that succeeded.
int runSymbolPool(SymbolPool& pool);

}  // namespace vantrel::harmonyosnext
