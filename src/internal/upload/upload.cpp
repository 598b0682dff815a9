#include "internal/upload/upload.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "internal/api/api.h"
#include "internal/api/json.h"
#include "internal/config/config.h"
#include "internal/logger/logger.h"
#include "internal/platform/cleanup.h"
#include "internal/platform/clock.h"
#include "internal/platform/fs.h"
#include "internal/platform/sha256.h"
#include "internal/upload/harmonyosnext/collect.h"
#include "internal/util/file.h"
#include "internal/util/path.h"
#include "internal/util/retry.h"
#include "internal/util/zip.h"

namespace vantrel::upload {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNamePrefix = "VantrelSymbol";
constexpr const char* kPlatformHarmonyOsNext = "harmonyosnext";
constexpr const char* kUploadPathPrefix = "/app-api/symbol/appkey/";
constexpr const char* kSuccessStatus = "SUCCESS";
constexpr const char* kFileField = "file";
constexpr const char* kBuildVersionField = "buildVersion";
constexpr const char* kShortVersionField = "shortVersion";

// Retries of the bundle upload: pauses of 10, 20, 40, then 60 seconds.
constexpr const char* kRetryTaskName = "Upload";
constexpr double kRetryBase = 2.0;
constexpr double kRetryInitialDelayMs = 10000.0;
constexpr double kRetryMaxDelayMs = 60000.0;

// "20240630174501": four-digit year, then month, day, hour, minute, second.
constexpr const char* kStampFormat = "%Y%m%d%H%M%S";
constexpr size_t kStampBufferSize = 32;
// Names tried for the temporary directory before giving up: the plain name
// of this second, then the same with "_2" ... "_<kMaxTempDirNames>".
constexpr int kMaxTempDirNames = 1000;

std::string localStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    platform::localTime(now, local);
    char buf[kStampBufferSize];
    const size_t n = std::strftime(buf, sizeof buf, kStampFormat, &local);
    return std::string(buf, n);
}

// The app version and the build ID become part of the bundle's file name; a
// separator (or a NUL) in them would put the bundle, and with
// --remove-output its removal, somewhere outside the output directory.
constexpr std::string_view kFileNameBreakers{"/\\\0", 3};
bool unfitForFileName(std::string_view part) { return part.find_first_of(kFileNameBreakers) != std::string_view::npos; }

util::Error mkdirError(const std::string& path, const std::error_code& ec) {
    return util::sysError("mkdir", path, ec.value());
}

// ---- the run's report; without one (nobody asked) these do nothing ----

void noteNoBundle(RunReport* report, std::string why) {
    if (report != nullptr) report->noBundle = std::move(why);
}

// Regular files in one category folder of the collection directory.
int filesIn(const std::string& dir) {
    auto names = platform::listDirectory(dir);
    if (!names) return 0;
    int n = 0;
    for (const std::string& name : *names) {
        auto st = platform::statPathNoFollow(util::joinPath(dir, name));
        if (st && st->isRegular()) ++n;
    }
    return n;
}

void noteEntries(RunReport* report, const std::string& tempDir) {
    if (report == nullptr) return;
    report->entries.sourceMaps = filesIn(util::joinPath(tempDir, harmonyosnext::kSourceMapDir));
    report->entries.nameCaches = filesIn(util::joinPath(tempDir, harmonyosnext::kNameCacheDir));
    report->entries.symbolFiles = filesIn(util::joinPath(tempDir, harmonyosnext::kSymbolDir));
}

void noteBundle(RunReport* report, const std::string& bundlePath) {
    if (report == nullptr) return;
    report->bundleMade = true;
    report->bundlePath = bundlePath;
    if (auto st = platform::statPathFollow(bundlePath); st) report->bundleSize = st->size;
    if (!report->wantDigest) return;
    if (auto digest = platform::sha256File(bundlePath); digest) {
        report->bundleSha256 = *digest;
    } else {
        report->digestError = digest.error().message;
    }
}

util::ZipProgress zipProgress(RunReport* report) {
    if (report == nullptr || !report->status) return {};
    return [report](uint64_t written) {
        if (report->status) report->status(zippingStatus(written));
    };
}

// Makes the bundle and uploads it (unless told not to), then removes it when
// asked. Returns nothing: every outcome is logged.
void bundleAndUpload(const std::string& tempDir, const std::string& outputDir,
                     const harmonyosnext::UploadCommandOptions& options, RunReport* report) {
    const std::string bundlePath = util::joinPath(outputDir, bundleFileName(options.AppVersion, options.BuildId));
    // An interrupted run must not leave a half-written bundle behind; with
    // --remove-output the bundle is not meant to outlive the run at all. A
    // folder standing at that path is someone else's and never registered
    // (the archive cannot be written over it anyway).
    platform::CleanupRegistration bundleGuard;
    if (!util::DirExists(bundlePath)) bundleGuard = platform::CleanupRegistration(bundlePath);
    noteEntries(report, tempDir);
    if (auto st = util::CreateZip(tempDir, bundlePath, zipProgress(report)); !st) {
        logger::Error("fail to create zip, src:", tempDir, ",zipFilePath:", bundlePath, ",error:", st.error());
        noteNoBundle(report, "fail to create zip: " + st.error().message);
        return;
    }
    if (!options.RemoveOutput) bundleGuard.release();
    logger::Info("bundle file created: ", bundlePath);
    noteBundle(report, bundlePath);

    if (!options.NoUpload) {
        util::RetryOption retry = util::NewRetryOption(kRetryTaskName, options.UploadRetries, kRetryBase,
                                                       kRetryInitialDelayMs, kRetryMaxDelayMs);
        if (report != nullptr) report->upload.emplace();
        const std::function<util::Result<bool>(int)> op = [&](int) {
            return uploadBundle(bundlePath, options, report);
        };
        if (auto uploaded = util::RunWithRetry<bool>(retry, op); uploaded) logger::Info("bundle file uploaded");
    }

    if (options.RemoveOutput) {
        if (auto st = util::RemoveFileIfExists(bundlePath); !st) {
            logger::Warn("fail to remove bundle file:", bundlePath, "error:", st.error());
        } else {
            logger::Info("bundle file removed successfully");
        }
        bundleGuard.release();
    }
    if (report != nullptr) report->bundleKept = util::FileExists(bundlePath);
}

}  // namespace

util::Status DecodeJson(std::string_view body, ResponseBody& out) {
    auto v = api::json::Parse(body);
    if (!v) return std::unexpected(v.error());
    return api::json::DecodeObject(
        *v, "",
        {{"status",
          [&](const api::json::Value& x, const std::string& p) { return api::json::DecodeString(x, p, out.Status); }},
         {"message", [&](const api::json::Value& x, const std::string& p) {
              return api::json::DecodeString(x, p, out.Message);
          }}});
}

std::string genTempCollectDirName() { return std::string(kNamePrefix) + "_" + localStamp(); }

util::Result<std::string> createTempCollectionDir(const std::string& outputDir) {
    std::error_code ec;
    if (!outputDir.empty()) {
        fs::create_directories(outputDir, ec);
        if (ec) return std::unexpected(mkdirError(outputDir, ec));
    }
    const std::string base = util::joinPath(outputDir, genTempCollectDirName());
    for (int i = 1; i <= kMaxTempDirNames; ++i) {
        const std::string dir = i == 1 ? base : base + "_" + std::to_string(i);
        // Created here and now, or taken by someone else: never shared.
        if (fs::create_directory(dir, ec)) return dir;
        if (ec) return std::unexpected(mkdirError(dir, ec));
    }
    return std::unexpected(util::sysError("mkdir", base, EEXIST));
}

void removeTempCollectionDir(const std::string& dir) {
    if (auto st = util::RemoveDirIfExists(dir); !st)
        logger::Warn("fail to remove temp dir:", dir, "error:", st.error());
}

std::string bundleFileName(std::string_view appVersion, std::string_view buildId) {
    return std::string(kNamePrefix) + "&" + std::string(appVersion) + "&" + std::string(buildId) + ".zip";
}

std::string bundleUploadPath(std::string_view appToken) { return kUploadPathPrefix + api::EscapeUnreserved(appToken); }

util::Result<bool> uploadBundle(const std::string& bundlePath, const harmonyosnext::UploadCommandOptions& options,
                                RunReport* report) {
    ResponseBody answer;
    api::FileForUpload file;
    file.Name = std::string(util::baseName(bundlePath));
    file.Path = bundlePath;
    const std::map<std::string, std::string> fields{{kBuildVersionField, options.BuildId},
                                                    {kShortVersionField, options.AppVersion}};
    const std::string appToken = config::CurrentConfig ? config::CurrentConfig->Base.AppToken : std::string();
    api::RequestTrace trace;
    if (report != nullptr && report->status) {
        const auto started = std::chrono::steady_clock::now();
        trace.onSent = [report, started](int64_t sentBytes, int64_t total) {
            if (!report->status) return;
            const auto elapsed = std::chrono::steady_clock::now() - started;
            // The form's few hundred bytes around the bundle are not counted.
            if (report->bundleSize > 0) total = report->bundleSize;
            report->status(sendingStatus(sentBytes, total,
                                         std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
        };
    }
    auto sent = api::UploadRequest(bundleUploadPath(appToken), file, fields, api::into(answer), &trace);

    std::optional<util::Error> failure;
    if (!sent) failure = sent.error();
    if (answer.Status != kSuccessStatus) {
        // The request's own error, if any, stays part of the text. The text
        // only reaches the log, which shows the service's control bytes escaped.
        const std::string cause = sent ? std::string("<nil>") : sent.error().message;
        failure = util::Error("status: " + answer.Status + ", message: " + answer.Message + ", error: " + cause,
                              sent ? 0 : sent.error().sysErrno);
    }
    if (report != nullptr && report->upload) {
        BundleUploadResult& u = *report->upload;
        ++u.attempts;
        u.uploaded = !failure;
        u.status = answer.Status;
        u.message = answer.Message;
        u.httpStatus = trace.httpStatus;
        u.error = failure ? failure->message : std::string();
    }
    if (failure) {
        logger::Error("fail to upload:", *failure);
        return std::unexpected(*failure);
    }
    return true;
}

void ProcessUploadPaths(const std::vector<std::string>& paths, harmonyosnext::UploadCommandOptions& options,
                        RunReport* report) {
    const std::string outputDir = options.Output;
    auto created = createTempCollectionDir(outputDir);
    if (!created) {
        // Nothing was made, and a name that was taken belongs to another run.
        logger::Error("fail to create output dir, error:", created.error());
        noteNoBundle(report, "fail to create output dir: " + created.error().message);
        return;
    }
    const std::string tempDir = *created;
    // A signal that ends the run removes the directory too.
    platform::CleanupRegistration tempGuard(tempDir);

    options.Output = tempDir;
    util::Status collected;
    harmonyosnext::CollectReport* collectReport = report != nullptr ? &report->collect : nullptr;
    if (collectReport != nullptr && report->status) {
        collectReport->onChange = [report](const harmonyosnext::CollectCounts& c) {
            if (report->status) report->status(collectingStatus(c));
        };
    }
    if (options.Platform == kPlatformHarmonyOsNext) collected = harmonyosnext::Process(paths, options, collectReport);
    if (!collected) {
        logger::Error("fail to process paths: ", paths, ", error: ", collected.error());
        noteNoBundle(report, "fail to process paths: " + collected.error().message);
    } else if (options.AppVersion.empty() || options.BuildId.empty()) {
        logger::Error("version and build-id must be specified, version: ", options.AppVersion,
                      ", build-id: ", options.BuildId);
        noteNoBundle(report, "version and build-id must be specified");
    } else if (unfitForFileName(options.AppVersion) || unfitForFileName(options.BuildId)) {
        logger::Error("version and build-id must not hold a path separator, version: ", options.AppVersion,
                      ", build-id: ", options.BuildId);
        noteNoBundle(report, "version and build-id must not hold a path separator");
    } else {
        bundleAndUpload(tempDir, outputDir, options, report);
    }

    removeTempCollectionDir(tempDir);
    tempGuard.release();
}

}  // namespace vantrel::upload
