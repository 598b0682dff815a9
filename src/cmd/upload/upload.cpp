#include "cmd/upload/upload.h"

#include "cmd/common/common.h"
#include "internal/cli/text.h"
#include "internal/config/config.h"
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

    // One record for the run; the flags write into it and the hooks share it.
    auto options = std::make_shared<harmonyosnext::UploadCommandOptions>();
    defineFlags(cmd->flags, *options);

    cmd->preRun = [options](cli::Command&, const cli::Args&) { return completeOptions(*options); };
    cmd->run = [options](cli::Command&, const cli::Args& args) -> util::Status {
        // Every outcome is logged by the pipeline; the exit status stays normal.
        vantrel::upload::ProcessUploadPaths(args, *options);
        return {};
    };
    return cmd;
}

}  // namespace vantrel::cmd::upload
