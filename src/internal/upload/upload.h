// The bundle pipeline of `upload`: collect into a fresh temporary directory,
// pack it into one zip bundle, upload it with retries.
#pragma once

#include <string>
#include <vector>

#include "internal/upload/harmonyosnext/options.h"

namespace vantrel::upload {

// Reports through the log only; the command's exit status does not depend on it.
void ProcessUploadPaths(const std::vector<std::string>& paths, harmonyosnext::UploadCommandOptions& options);

// "VantrelSymbol_" and the 14-digit local time stamp of now.
std::string genTempCollectDirName();

// Removes the directory tree if present; a failure is logged at Warn.
void removeTempCollectionDir(const std::string& dir);

}  // namespace vantrel::upload
