// The bundle pipeline of `upload`: collect into a fresh temporary directory,
// pack it into one zip bundle, upload it with retries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/upload/harmonyosnext/collect.h"
#include "internal/upload/harmonyosnext/options.h"
#include "internal/upload/report.h"
#include "internal/util/error.h"

namespace vantrel::upload {

// The service's answer to a bundle upload; success is Status "SUCCESS" exactly.
struct ResponseBody {
    std::string Status;   // "status"
    std::string Message;  // "message"
};
util::Status DecodeJson(std::string_view body, ResponseBody& out);

// The whole run for a request that passed the pre-run check: collects into
// a fresh temporary directory inside the request's output folder, bundles,
// uploads. Reports through the log, and to `report` when given (the
// command's exit status does not depend on it unless the command makes it
// so). Returns the app version and build ID the bundle is named with: the
// request's, completed from the project collected.
harmonyosnext::AppIdentity ProcessUploadPaths(const std::vector<std::string>& paths,
                                              const harmonyosnext::UploadCommandOptions& request,
                                              RunReport* report = nullptr);

// "VantrelSymbol_" and the 14-digit local time stamp of now.
std::string genTempCollectDirName();

// Creates a fresh temporary collection directory inside outputDir (missing
// parents included, 0777 before the umask). The last element is created
// exclusively: when the name of this second is taken (another run started in
// the same second), a suffix "_2", "_3", ... is added, so no two runs ever
// share a directory. Returns the directory's path.
util::Result<std::string> createTempCollectionDir(const std::string& outputDir);

// Removes the directory tree if present; a failure is logged at Warn.
void removeTempCollectionDir(const std::string& dir);

// "VantrelSymbol&<app version>&<build ID>.zip"
std::string bundleFileName(std::string_view appVersion, std::string_view buildId);

// "/app-api/symbol/appkey/" and the app token as one percent-encoded segment.
std::string bundleUploadPath(std::string_view appToken);

// One try of the bundle upload: posts the bundle with the fields
// "buildVersion" (BuildId) and "shortVersion" (AppVersion). Fails, after an
// Error log line "fail to upload:<error>", unless the service answered with
// status "SUCCESS". The try and its answer are added to `report` when given.
util::Result<bool> uploadBundle(const std::string& bundlePath, const harmonyosnext::AppIdentity& app,
                                RunReport* report = nullptr);
// The same with the bundle read through `fd`, open on it for reading (the
// path only names it); kNoBundleFd reads the file at bundlePath.
inline constexpr int kNoBundleFd = -1;
util::Result<bool> uploadBundle(const std::string& bundlePath, int fd, const harmonyosnext::AppIdentity& app,
                                RunReport* report = nullptr);

}  // namespace vantrel::upload
