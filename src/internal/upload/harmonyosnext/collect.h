// Collection of source maps, name caches and symbol files into the
// collection directory.
#pragma once

#include <string>
#include <vector>

#include "internal/upload/harmonyosnext/model.h"
#include "internal/upload/harmonyosnext/options.h"
#include "internal/util/error.h"

namespace vantrel::harmonyosnext {

// Error text when nothing at all was collected.
inline constexpr const char* kNoFilesToCollect = "no files to collect";

// Classifies each path (project, module, normal), collects on a pool of at
// most five jobs, each with its own pool of at most five symbol jobs.
// Options.Output must name the fresh collection directory.
util::Status Process(const std::vector<std::string>& paths, UploadCommandOptions& options);

// Fills AppVersion and BuildId where they are empty.
void setUploadOption(UploadCommandOptions& options, const HApp& app);

// The two collectors; each returns the number of files it put into the
// collection directory.
int collectModuleFiles(const collectTaskOption& option);
int collectNormalFiles(const collectTaskOption& option);

}  // namespace vantrel::harmonyosnext
