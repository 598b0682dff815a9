#include "internal/upload/upload.h"

#include <chrono>
#include <ctime>
#include <map>
#include <optional>

#include "internal/api/api.h"
#include "internal/api/json.h"
#include "internal/config/config.h"
#include "internal/logger/logger.h"
#include "internal/platform/cleanup.h"
#include "internal/platform/clock.h"
#include "internal/platform/fs.h"
#include "internal/platform/memory.h"
#include "internal/platform/sha256.h"
#include "internal/upload/harmonyosnext/collect.h"
#include "internal/upload/harmonyosnext/output_names.h"
#include "internal/util/archive/zip_writer.h"
#include "internal/util/file.h"
#include "internal/util/memory_budget.h"
#include "internal/util/path.h"
#include "internal/util/retry.h"

namespace vantrel::upload {
namespace {

constexpr std::string_view kNamePrefix = harmonyosnext::kOutputNamePrefix;
constexpr const char* kPlatformHarmonyOsNext = "harmonyosnext";
constexpr const char* kUploadPathPrefix = "/app-api/symbol/appkey/";
constexpr const char* kSuccessStatus = "SUCCESS";
constexpr const char* kFileField = "file";
constexpr const char* kBuildVersionField = "buildVersion";
constexpr const char* kShortVersionField = "shortVersion";

// Retries of the bundle upload, with the runner's default pauses of 10, 20,
// 40, then 60 seconds.
constexpr const char* kRetryTaskName = "Upload";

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

void noteBundle(RunReport* report, const std::string& bundlePath, int fd, const platform::FileStat& identity) {
    if (report == nullptr) return;
    report->bundleMade = true;
    report->bundlePath = bundlePath;
    report->bundleSize = identity.size;
    if (!report->wantDigest) return;
    // Read through the run's own descriptor: the digest is of the bytes this
    // run wrote, whatever has been renamed to the name since.
    if (auto digest = platform::sha256Fd(fd, bundlePath); digest) {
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

// Permission bits of the output folder, its missing parents and the temporary
// collection folder in it (before the umask).
constexpr unsigned kOutputDirMode = 0777;

// Permission bits of the bundle (before the umask), as for any new file.
constexpr unsigned kBundleFileMode = 0666;

// The bundle this run wrote, open for reading from its first byte to its
// last, under its temporary name until it is renamed into place.
struct WrittenBundle {
    platform::UniqueFile file;
    platform::FileStat identity;
    platform::CleanupRegistration guard;  // the temporary name, while it is ours
};

// Writes the bundle under a fresh name of its own in the output directory,
// so that no other run can write into it or read it half-written, and an
// earlier bundle stays until a complete one replaces it. Logs its failures.
std::optional<WrittenBundle> writeBundle(const std::string& tempDir, const std::string& outputDir,
                                         const std::string& bundlePath, RunReport* report) {
    auto fail = [&](const util::Error& e) {
        logger::Error("fail to create zip, src:", tempDir, ",zipFilePath:", bundlePath, ",error:", e);
        noteNoBundle(report, "fail to create zip: " + e.message);
        return std::nullopt;
    };
    const std::string prefix = util::joinPath(outputDir, std::string(harmonyosnext::kTempBundlePrefix));
    util::Result<platform::UniqueFile> made = std::unexpected(util::Error("not made"));
    // An interrupted run removes its own unfinished file, nothing else.
    platform::CleanupRegistration guard = platform::CleanupRegistration::ofCreated([&] {
        made = platform::makeUniqueFile(prefix, std::string(harmonyosnext::kTempBundleSuffix), kBundleFileMode);
        return made ? made->path : std::string();
    });
    if (!made) return fail(made.error());
    WrittenBundle bundle{std::move(*made), {}, std::move(guard)};
    util::Status st = util::WriteZip(tempDir, bundle.file.fd.get(), bundle.file.path, zipProgress(report));
    if (!st) logger::Error("fail to create zip file:", bundle.file.path, "error:", st.error());
    if (st) st = platform::syncFd(bundle.file.fd.get());
    auto identity = st ? platform::statFd(bundle.file.fd.get()) : util::Result<platform::FileStat>();
    if (st && !identity) st = std::unexpected(identity.error());
    if (!st) {
        bundle.file.fd.reset();
        (void)platform::removeFile(bundle.file.path);
        return fail(st.error());
    }
    bundle.identity = *identity;
    return bundle;
}

// Makes the bundle and uploads it (unless told not to), then removes it when
// asked. Returns nothing: every outcome is logged.
void bundleAndUpload(const std::string& tempDir, const harmonyosnext::UploadCommandOptions& request,
                     const harmonyosnext::AppIdentity& app, RunReport* report) {
    const std::string& outputDir = request.Output;
    const std::string bundlePath = util::joinPath(outputDir, bundleFileName(app.AppVersion, app.BuildId));
    noteEntries(report, tempDir);
    std::optional<WrittenBundle> bundle = writeBundle(tempDir, outputDir, bundlePath, report);
    if (!bundle) return;

    // What is uploaded is read through the descriptor the bundle was written
    // with: the bytes of this run, whatever another run renames to the name
    // meanwhile. Should the rename fail (the old bundle held open by another
    // program, a folder in the way), the old file stays as it is and the
    // bundle is still uploaded, then removed with the temporary name.
    const bool inPlace = [&] {
        auto renamed = platform::replaceFile(bundle->file.path, bundlePath);
        if (!renamed) {
            logger::Error("fail to rename bundle file, src:", bundle->file.path, ",dst:", bundlePath,
                          ",error:", renamed.error());
            if (report != nullptr) report->keepError = "fail to rename bundle file: " + renamed.error().message;
            return false;
        }
        bundle->guard.release();
        return true;
    }();
    noteBundle(report, bundlePath, bundle->file.fd.get(), bundle->identity);
    if (inPlace) {
        logger::Info("bundle file created: ", bundlePath);
        if (report != nullptr) report->keptFile = bundle->identity;
        // With --remove-output the bundle is not meant to outlive the run,
        // even an interrupted one.
        if (request.RemoveOutput) bundle->guard = platform::CleanupRegistration(bundlePath, bundle->identity);
    }

    if (!request.NoUpload) {
        util::RetryOption retry = util::NewRetryOption();
        retry.TaskName = kRetryTaskName;
        retry.Retries = request.UploadRetries;
        const int fd = bundle->file.fd.get();
        if (report != nullptr) report->upload.emplace();
        const std::function<util::Result<bool>(int)> op = [&](int) {
            return uploadBundle(bundlePath, fd, app, report);
        };
        if (auto uploaded = util::RunWithRetry<bool>(retry, op); uploaded) logger::Info("bundle file uploaded");
    }
    bundle->file.fd.reset();

    if (!inPlace) {
        if (auto removed = platform::removeFile(bundle->file.path); !removed) {
            logger::Warn("fail to remove bundle file:", bundle->file.path, "error:", removed.error());
        } else if (request.RemoveOutput) {
            logger::Info("bundle file removed successfully");
        }
    } else if (request.RemoveOutput) {
        // Only this run's bundle: another run may have put its own in place since.
        if (auto removed = platform::removeFileIfSame(bundlePath, bundle->identity); !removed) {
            logger::Warn("fail to remove bundle file:", bundlePath, "error:", removed.error());
        } else {
            if (!*removed) logger::Debug("bundle file: ", bundlePath, " is not this run's any more, left in place");
            logger::Info("bundle file removed successfully");
        }
    }
    bundle->guard.release();
    if (report != nullptr) {
        report->bundleKept = inPlace && util::FileExists(bundlePath);
        if (!report->bundleKept) report->keptFile.reset();
    }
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
    // The error names the folder asked for, whichever part of it failed.
    if (!outputDir.empty()) {
        if (auto made = util::MakeDirs(outputDir, kOutputDirMode); !made)
            return util::sysFail("mkdir", outputDir, made.error().sysErrno);
    }
    // Created here and now, or taken by someone else: never shared.
    return platform::makeNumberedDirectory(util::joinPath(outputDir, genTempCollectDirName()), kMaxTempDirNames,
                                           kOutputDirMode);
}

void removeTempCollectionDir(const std::string& dir) {
    if (auto st = util::RemoveDirIfExists(dir); !st)
        logger::Warn("fail to remove temp dir:", dir, "error:", st.error());
}

std::string bundleFileName(std::string_view appVersion, std::string_view buildId) {
    return std::string(kNamePrefix) + "&" + std::string(appVersion) + "&" + std::string(buildId) + ".zip";
}

std::string bundleUploadPath(std::string_view appToken) { return kUploadPathPrefix + api::EscapeUnreserved(appToken); }

util::Result<bool> uploadBundle(const std::string& bundlePath, const harmonyosnext::AppIdentity& app,
                                RunReport* report) {
    return uploadBundle(bundlePath, kNoBundleFd, app, report);
}

util::Result<bool> uploadBundle(const std::string& bundlePath, int fd, const harmonyosnext::AppIdentity& app,
                                RunReport* report) {
    ResponseBody answer;
    api::FileForUpload file;
    file.Name = std::string(util::baseName(bundlePath));
    file.Path = bundlePath;
    if (fd != kNoBundleFd) file.Open = [fd, &bundlePath] { return api::FileSourceOf(fd, bundlePath); };
    const std::map<std::string, std::string> fields{{kBuildVersionField, app.BuildId},
                                                    {kShortVersionField, app.AppVersion}};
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

harmonyosnext::AppIdentity ProcessUploadPaths(const std::vector<std::string>& paths,
                                              const harmonyosnext::UploadCommandOptions& request, RunReport* report) {
    // One budget for the symbol jobs of every collection job of the run.
    std::optional<util::Error> badBudget;
    util::MemoryBudget memoryBudget(util::runMemoryBudget(badBudget));
    if (badBudget) logger::Warn("memory budget setting ignored: ", *badBudget);
    // What a finished job freed must not stay with its worker thread.
    platform::returnLargeFreedBlocks();
    harmonyosnext::AppIdentity app{request.AppVersion, request.BuildId};
    util::Result<std::string> created;
    // A signal that ends the run removes the directory too, also one that
    // comes while it is being made.
    platform::CleanupRegistration tempGuard = platform::CleanupRegistration::ofCreated([&] {
        created = createTempCollectionDir(request.Output);
        return created ? *created : std::string();
    });
    if (!created) {
        // Nothing was made, and a name that was taken belongs to another run.
        logger::Error("fail to create output dir, error:", created.error());
        noteNoBundle(report, "fail to create output dir: " + created.error().message);
        return app;
    }
    const std::string tempDir = *created;

    util::Status collected;
    harmonyosnext::CollectReport* collectReport = report != nullptr ? &report->collect : nullptr;
    if (collectReport != nullptr && report->status) {
        collectReport->onChange = [report](const harmonyosnext::CollectCounts& c) {
            if (report->status) report->status(collectingStatus(c));
        };
    }
    if (request.Platform == kPlatformHarmonyOsNext) {
        harmonyosnext::Collection collection =
            harmonyosnext::Process(paths, request, tempDir, collectReport, &memoryBudget);
        app = std::move(collection.app);
        collected = std::move(collection.status);
    }
    if (!collected) {
        logger::Error("fail to process paths: ", paths, ", error: ", collected.error());
        noteNoBundle(report, "fail to process paths: " + collected.error().message);
    } else if (app.AppVersion.empty() || app.BuildId.empty()) {
        logger::Error("version and build-id must be specified, version: ", app.AppVersion, ", build-id: ", app.BuildId);
        noteNoBundle(report, "version and build-id must be specified");
    } else if (unfitForFileName(app.AppVersion) || unfitForFileName(app.BuildId)) {
        logger::Error("version and build-id must not hold a path separator, version: ", app.AppVersion,
                      ", build-id: ", app.BuildId);
        noteNoBundle(report, "version and build-id must not hold a path separator");
    } else {
        bundleAndUpload(tempDir, request, app, report);
    }

    removeTempCollectionDir(tempDir);
    tempGuard.release();
    return app;
}

}  // namespace vantrel::upload
