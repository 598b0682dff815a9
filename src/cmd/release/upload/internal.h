// The steps of `release upload`, exposed to the command and its tests.
#pragma once

#include <string>
#include <vector>

#include "internal/api/api.h"
#include "internal/api/records.h"
#include "internal/platform/cleanup.h"
#include "internal/util/archive/zip_extract.h"
#include "internal/util/error.h"
#include "internal/util/walk.h"

namespace vantrel::cmd::release::upload {

// Longest line, line end included, that is searched for a map name.
inline constexpr std::size_t kMaxScriptLine = 640 * 1024;

// What one run works with: the command's flags, the product type in use and
// where its texts go.
struct runSettings {
    bool sourcemap = false;               // --sourcemap
    std::vector<std::string> extensions;  // --ext split at commas, empty when not given
    std::string productType;              // from the configuration in use
    util::ProgressSink out;               // standard output
    util::ProgressSink err;               // standard error
};

// Sinks that write straight to the process's standard output and error.
util::ProgressSink stdoutSink();
util::ProgressSink stderrSink();

// "--ext" split at every comma, pieces kept exactly (empty ones too).
std::vector<std::string> splitExtensions(const std::string& ext);

// The part of a name from its last "." on, "" when there is none.
std::string extensionOf(const std::string& name);

// Walks every entry of `paths` (which grows by the directories extracted from
// mini-program archives, also recorded in `extracted`, and registered for
// removal on a signal in `registrations` when given) and selects files.
// Fails with the walk error of the last entry only.
util::Result<std::vector<api::FileForUpload>> FilesFromArgs(
    const runSettings& settings, std::vector<std::string>& paths, std::vector<std::string>& extracted,
    std::vector<platform::CleanupRegistration>* registrations = nullptr);

// Whether a file found by the walk is selected.
bool checkCollectFile(const runSettings& settings, const util::FileInfo& info);

// The map file named by a script's sourceMappingURL (or sourceURL) comment,
// "" when none is found.
util::Result<std::string> buildSourceMapping(const std::string& path);

// The script's path below the argument root, "/"-separated; "" when it does
// not lie below it; the script path itself when either can't be made absolute.
std::string getMappingJsName(const std::string& root, const std::string& script);

// A directory that this run created for an archive's content, removed by a
// signal while the registration lives.
struct extractedDir {
    std::string path;
    platform::CleanupRegistration registration;
};

// Extracts a mini-program archive into "<name>_tmp" beside it. When that name
// is taken (by anything: the user's own folder, a file, a link), a fresh
// folder "<name>_tmp-XXXXXX" beside it is used instead, so the run never
// uploads or removes what it did not create. The folder is created
// exclusively before the extraction; when the extraction fails, an empty one
// is removed again and a partly filled one stays.
util::Result<extractedDir> getMpSourcemap(const std::string& zipPath, const util::ProgressSink& out);

// Removes the extracted directories, reporting failures on `err`.
void removeTmpFile(const std::vector<std::string>& dirs, const util::ProgressSink& err);

void printFilesToUpload(const std::vector<api::FileForUpload>& files, const util::ProgressSink& out);
void printUploadResults(const std::vector<api::UploadResult>& results, const util::ProgressSink& out);

// Text of the message column for a service code.
std::string resultMessage(int32_t code);

}  // namespace vantrel::cmd::release::upload
