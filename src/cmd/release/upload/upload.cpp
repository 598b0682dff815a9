#include "cmd/release/upload/upload.h"

#include <map>
#include <mutex>

#include "cmd/common/run_report.h"
#include "cmd/release/upload/internal.h"
#include "internal/api/upload.h"
#include "internal/config/config.h"
#include "internal/logger/status_line.h"

namespace vantrel::cmd::release::upload {
namespace {

// Values of the command's own flags.
struct flagValues {
    bool sourcemap = false;
    bool noOverwrite = false;
    std::string ext;
};

// The status line of the uploads: files done of all, body bytes sent.
class uploadProgress {
public:
    uploadProgress(logger::StatusLine& line, size_t files) : line_(line), files_(files) {}

    api::UploadHooks hooks() {
        api::UploadHooks h;
        if (!line_.active()) return h;
        h.sent = [this](const api::FileForUpload& file, int64_t sent) {
            std::lock_guard lock(mutex_);
            int64_t& before = sentByFile_[file.Path];
            total_ += sent - before;
            before = sent;
            show();
        };
        h.finished = [this](const api::UploadResult&) {
            std::lock_guard lock(mutex_);
            ++done_;
            show();
        };
        return h;
    }

private:
    void show() {
        line_.set("uploading: " + std::to_string(done_) + "/" + std::to_string(files_) + " files done, " +
                  logger::humanBytes(total_) + " sent");
    }

    logger::StatusLine& line_;
    const size_t files_;
    std::mutex mutex_;
    std::map<std::string, int64_t> sentByFile_;
    int64_t total_ = 0;
    size_t done_ = 0;
};

std::string statusText(const api::UploadResult& r) { return r.Success ? "success" : "fail"; }

// What failed, as the strict mode's Error line tells it; "" when every file
// was uploaded.
std::string strictFailure(const std::vector<api::UploadResult>& results) {
    if (results.empty()) return "nothing to upload";
    size_t failed = 0;
    const api::UploadResult* first = nullptr;
    for (const auto& r : results) {
        if (r.Success) continue;
        ++failed;
        if (first == nullptr) first = &r;
    }
    if (first == nullptr) return {};
    return std::to_string(failed) + " of " + std::to_string(results.size()) +
           " files failed to upload; first failure: " + first->Path + ": " +
           common::maskSecrets(first->Error ? first->Error->message : resultMessage(first->Code));
}

// The run summary of `release upload` (see the README for its members): one
// row per file, as the result table shows it.
api::json::Value releaseUploadSummary(const std::string& release, const std::vector<api::UploadResult>& results,
                                      const std::string& error, const common::RunClock& clock, bool success) {
    api::json::Value v = common::summaryHead("release upload", clock);
    v["success"] = success;
    v["release"] = release;
    v["error"] = common::maskedOrNull(error);
    api::json::Value rows = api::json::Value::array();
    for (const auto& r : results) {
        rows.push_back(
            {{"path", r.Path},
             {"status", statusText(r)},
             {"message", common::maskSecrets(resultMessage(r.Code))},
             {"mappingJsFile", r.JsName},
             {"code", r.Code},
             {"error", r.Error ? api::json::Value(common::maskSecrets(r.Error->message)) : api::json::Value()}});
    }
    v["files"] = std::move(rows);
    return v;
}

util::Status run(cli::Command& cmd, const flagValues& flags, const cli::Args& args) {
    const common::RunClock clock;
    api::UploadOptions options;
    options.ReleaseName = args[0];
    if (config::CurrentConfig) {
        options.AppToken = config::CurrentConfig->Base.AppToken;
        options.ProductType = config::CurrentConfig->Base.ProductType;
    }
    options.Overwrite = !flags.noOverwrite;

    runSettings settings;
    settings.sourcemap = flags.sourcemap;
    if (!flags.ext.empty()) settings.extensions = splitExtensions(flags.ext);
    settings.productType = options.ProductType;
    settings.out = stdoutSink();
    settings.err = stderrSink();

    settings.out("Analyzing files...\n");
    std::vector<std::string> paths(args.begin() + 1, args.end());
    std::vector<std::string> extracted;
    // A signal from here on removes the extracted folders.
    std::vector<platform::CleanupRegistration> registrations;
    auto files = FilesFromArgs(settings, paths, extracted, &registrations);
    if (!files) {
        // The framework's error line reports it and ends the run with status 1.
        common::finishRun(
            cmd, [&] { return releaseUploadSummary(options.ReleaseName, {}, files.error().message, clock, false); },
            {});
        return std::unexpected(files.error());  // extracted directories stay for inspection
    }

    printFilesToUpload(*files, settings.out);
    settings.out("Begin uploading...\n");
    std::vector<api::UploadResult> results;
    {
        logger::StatusLine line(logger::statusLineWanted());
        uploadProgress progress(line, files->size());
        // Each file's outcome is in its result; the summary error adds nothing.
        auto [uploaded, ignored] = api::Upload(options, std::move(*files), progress.hooks());
        (void)ignored;
        results = std::move(uploaded);
    }
    printUploadResults(results, settings.out);
    removeTmpFile(extracted, settings.err);
    const std::string failure = strictFailure(results);
    common::finishRun(
        cmd, [&] { return releaseUploadSummary(options.ReleaseName, results, {}, clock, failure.empty()); }, failure);
    return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdUpload() {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "upload";
    cmd->shortText = "Upload files to the specified release.";

    // The flag targets live as long as the command's hooks hold them.
    auto flags = std::make_shared<flagValues>();
    cmd->flags.Bool(&flags->sourcemap, "sourcemap", 0, false, "Analyze and upload sourcemap.");
    cmd->flags.Bool(&flags->noOverwrite, "no-overwrite", 0, false,
                    "Don't overwrite existing files of the same path/name.");
    cmd->flags.String(&flags->ext, "ext", 0, "", "Set extensions of upload files.");

    cmd->preRun = [flags](cli::Command&, const cli::Args& args) -> util::Status {
        if (args.size() < 2) return util::fail("both the release and the files to be uploaded must be set");
        return {};
    };
    // A run that ends before its action (too few arguments, an incomplete
    // configuration) still leaves its own summary, not the last run's.
    cmd->preRunFailed = [clock = common::RunClock()](cli::Command&, const cli::Args& args, const util::Error& e) {
        common::writeStartFailureSummary([&] {
            api::json::Value v =
                releaseUploadSummary(args.empty() ? std::string() : args[0], {}, e.message, clock, false);
            if (args.empty()) v["release"] = nullptr;
            return v;
        });
    };
    cmd->run = [flags](cli::Command& self, const cli::Args& args) { return run(self, *flags, args); };
    return cmd;
}

}  // namespace vantrel::cmd::release::upload
