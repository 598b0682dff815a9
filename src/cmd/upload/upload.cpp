#include "cmd/upload/upload.h"

#include <string>
#include <vector>

#include "cmd/common/common.h"
#include "cmd/common/run_report.h"
#include "internal/cli/text.h"
#include "internal/config/config.h"
#include "internal/logger/status_line.h"
#include "internal/upload/upload.h"
#include "internal/util/file.h"

namespace vantrel::cmd::upload {
namespace {

constexpr const char* kSupportedPlatform = "harmonyosnext";
// Beside the program's executable when --output is not given.
constexpr const char* kDefaultOutputDir = "VantrelSymbol";
constexpr const char* kDefaultTarget = "default";
constexpr const char* kDefaultProduct = "default";

void defineFlags(cli::FlagSet& flags, harmonyosnext::UploadCommandOptions& o) {
    flags.String(&o.AppVersion, "app-version", 0, "", "Specify the app version");
    flags.String(&o.BuildId, "build-id", 0, "", "Specify the build ID");
    flags.String(&o.Platform, "platform", 0, "",
                 "Specify the platform (case insensitive). Currently, only 'harmonyosnext' is supported");
    flags.Bool(&o.SourceMap, "sourcemap", 0, false, "Collect only source maps");
    flags.Bool(&o.NameCache, "namecache", 0, false, "Collect only name cache files");
    flags.Bool(&o.Symbol, "symbol", 0, false, "Collect only debug information from shared object files");
    flags.String(&o.Product, "product", 0, kDefaultProduct, "Specify the product name");
    flags.String(&o.Target, "target", 0, kDefaultTarget, "Specify the target name");
    flags.StringList(&o.Modules, "module", 0, "Specify the module name(s)");
    flags.StringList(&o.Packages, "package", 0, "Specify the package name(s)");
    flags.String(&o.Output, "output", 0, "", "Specify the output directory");
    flags.Bool(&o.RemoveOutput, "remove-output", 0, false, "Automatically remove the ZIP file after upload");
    flags.Bool(&o.NoUpload, "no-upload", 0, false, "Collect files and create a ZIP file without uploading");
    flags.Int(&o.DemangleBatchSize, "demangle-batch-size", 0, harmonyosnext::kDefaultDemangleBatchSize,
              "Specify the demangle batch size");
    flags.Int(&o.UploadRetries, "upload-retries", 0, 0, "Specify the upload retries");
}

std::string counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Paths with the reason each was passed over or failed; `maskReasons` for
// reasons that can carry text from outside (the passed-over ones are fixed).
api::json::Value fileNotes(const std::vector<harmonyosnext::FileNote>& notes, bool maskReasons) {
    api::json::Value list = api::json::Value::array();
    for (const auto& n : notes) {
        list.push_back({{"path", n.path}, {"reason", maskReasons ? common::maskSecrets(n.reason) : n.reason}});
    }
    return list;
}

// What failed, as the strict mode's Error line tells it; "" when the
// bundle was made and uploaded (with --no-upload: kept), and no file failed.
// A bundle uploaded but not kept under its name is no failure: the service
// has it, and the log has the Error line of the rename.
std::string strictFailure(const vantrel::upload::RunReport& report, bool noUpload) {
    const auto failures = report.collect.failures();
    std::vector<std::string> parts;
    std::string first;
    if (!failures.empty()) {
        parts.push_back(counted(failures.size(), "file failed", "files failed"));
        first = failures.front().path + ": " + common::maskSecrets(failures.front().reason);
    }
    if (!report.bundleMade) {
        parts.emplace_back("no bundle was made");
        if (first.empty())
            first = report.noBundle.empty() ? "no bundle was made" : common::maskSecrets(report.noBundle);
    } else if (!noUpload && !(report.upload && report.upload->uploaded)) {
        parts.emplace_back("the bundle was not uploaded");
        if (first.empty())
            first = report.upload ? "fail to upload: " + common::maskSecrets(report.upload->error) : "not uploaded";
    } else if (noUpload && !report.keepError.empty()) {
        parts.emplace_back("the bundle was not kept");
        if (first.empty()) first = common::maskSecrets(report.keepError);
    }
    if (parts.empty()) return {};
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
    if (const auto passed = report.collect.passed(); !passed.empty()) {
        text += " (" + counted(passed.size(), "object", "objects") + " passed over, not counted as failures)";
    }
    return text + "; first failure: " + first;
}

// The run summary of `upload` (see the README for its members); `error` is
// the failure that ended the run before it collected anything.
api::json::Value uploadSummary(const vantrel::upload::RunReport& report, const harmonyosnext::AppIdentity& app,
                               const common::RunClock& clock, bool success, const std::string& error = {}) {
    api::json::Value v = common::summaryHead("upload", clock);
    v["success"] = success;
    v["error"] = common::maskedOrNull(error);
    v["appVersion"] = app.AppVersion;
    v["buildId"] = app.BuildId;
    if (report.bundleMade) {
        v["bundle"] = {
            {"path", report.bundlePath},
            {"size", report.bundleSize},
            {"sha256", report.bundleSha256.empty() ? api::json::Value() : api::json::Value(report.bundleSha256)}};
        if (!report.digestError.empty()) v["bundle"]["sha256Error"] = report.digestError;
    } else {
        v["bundle"] = nullptr;
    }
    v["bundleError"] = common::maskedOrNull(report.noBundle);
    v["bundleKept"] = report.bundleKept;
    v["keepError"] = common::maskedOrNull(report.keepError);
    v["entries"] = {{"sourceMaps", report.entries.sourceMaps},
                    {"nameCaches", report.entries.nameCaches},
                    {"symbolFiles", report.entries.symbolFiles}};
    v["passedOver"] = fileNotes(report.collect.passed(), false);
    v["failed"] = fileNotes(report.collect.failures(), true);
    if (report.upload) {
        const auto& u = *report.upload;
        v["upload"] = {{"attempts", u.attempts},     {"uploaded", u.uploaded},
                       {"status", u.status},         {"message", common::maskSecrets(u.message)},
                       {"httpStatus", u.httpStatus}, {"error", common::maskedOrNull(u.error)}};
    } else {
        v["upload"] = nullptr;
    }
    return v;
}

}  // namespace

util::Status completeOptions(harmonyosnext::UploadCommandOptions& o) {
    o.Platform = cli::lowerText(o.Platform);
    if (o.Platform != kSupportedPlatform) return util::fail("platform not supported");

    std::string& productType = common::GlobalFlags.ProductType;
    if (productType.empty()) productType = config::GetProductTypeByPlatform(o.Platform);
    if (!config::IsValidProductType(productType))
        return util::fail("productType: " + productType + " is not supported");

    if (util::FileExists(o.Output)) return util::fail("output cannot be a file");
    if (o.Output.empty()) {
        auto dir = util::ResolveAbsPath(kDefaultOutputDir);
        if (!dir) return std::unexpected(dir.error());
        o.Output = *dir;
    }

    // No category named: all of them.
    if (!o.SourceMap && !o.NameCache && !o.Symbol) o.SourceMap = o.NameCache = o.Symbol = true;
    if (o.DemangleBatchSize <= 0) o.DemangleBatchSize = harmonyosnext::kDefaultDemangleBatchSize;
    if (o.UploadRetries <= 0) o.UploadRetries = 0;

    // The product type set above replaces the file's during this load.
    return config::LoadConfig(common::GlobalFlags);
}

std::unique_ptr<cli::Command> NewCmdUpload() {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "upload";
    cmd->shortText = "Collect and upload debug information";

    // The run's request: the flags write into it and the pre-run check
    // completes it; from then on it is only read.
    auto options = std::make_shared<harmonyosnext::UploadCommandOptions>();
    defineFlags(cmd->flags, *options);

    cmd->preRun = [options](cli::Command&, const cli::Args&) { return completeOptions(*options); };
    // A run that ends before collecting (a failed check, an incomplete
    // configuration) still leaves its own summary, not the last run's.
    cmd->preRunFailed = [clock = common::RunClock()](cli::Command&, const cli::Args&, const util::Error& e) {
        common::writeStartFailureSummary([&] { return uploadSummary({}, {}, clock, false, e.message); });
    };
    cmd->run = [request = std::shared_ptr<const harmonyosnext::UploadCommandOptions>(options)](
                   cli::Command& self, const cli::Args& args) -> util::Status {
        // Every outcome is logged by the pipeline; the exit status stays
        // normal unless VANTREL_STRICT asks otherwise.
        const common::RunClock clock;
        vantrel::upload::RunReport report;
        harmonyosnext::AppIdentity app;
        report.wantDigest = common::summaryFilePath().has_value();
        {
            logger::StatusLine status(logger::statusLineWanted());
            if (status.active()) report.status = [&status](std::string text) { status.set(std::move(text)); };
            app = vantrel::upload::ProcessUploadPaths(args, *request, &report);
            report.status = nullptr;
        }
        const std::string failure = strictFailure(report, request->NoUpload);
        common::finishRun(
            self, [&] { return uploadSummary(report, app, clock, failure.empty()); }, failure, report.keptFile);
        return {};
    };
    return cmd;
}

}  // namespace vantrel::cmd::upload
