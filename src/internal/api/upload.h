// Side-by-side upload of selected files (scripts, source maps) into one
// release: one multipart request per file, up to five files at once, up to
// five attempts per file, one result per file in the order uploads finish.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/api/api.h"
#include "internal/api/records.h"

namespace vantrel::api {

inline constexpr std::string_view kSourceMapUploadPath = "/source-map-api/release/cli/upload";

// What an upload run does besides requests; the defaults print to standard
// output and sleep. Tests replace them.
struct UploadHooks {
    // Writes one whole line (the text ends in "\n") as one piece; called from workers.
    std::function<void(std::string_view line)> print;
    // Blocks the calling worker for the pause before a retry.
    std::function<void(int seconds)> pause;
    // Optional, called from workers: the bytes of a file's request body sent
    // so far in its current attempt (from 0 again in the next one), and the
    // end of a file's upload with its result.
    std::function<void(const FileForUpload& file, int64_t sent)> sent;
    std::function<void(const UploadResult& result)> finished;
};

// Uploads every file and returns one result per file, in completion order,
// with the Error of the last result that has one. An empty list prints
// "Cannot find files to upload." and returns nothing.
std::pair<std::vector<UploadResult>, std::optional<util::Error>> Upload(const UploadOptions& options,
                                                                        const std::vector<FileForUpload>& files,
                                                                        const UploadHooks& hooks = {});

// One file: attempts 0 to 4 with pauses of 1, 2, 3 and 4 seconds between them;
// success when the answer's code is 200 or 1003.
UploadResult uploadFile(const UploadOptions& options, const FileForUpload& file, const UploadHooks& hooks);

// One attempt: opens and reads the file, builds the form (file, releaseName,
// productType, appToken, overwrite, jsName, filePath, size) and posts it.
util::Status doUpload(const UploadOptions& options, const FileForUpload& file, ResponseData& answer,
                      RequestTrace* trace = nullptr);

}  // namespace vantrel::api
