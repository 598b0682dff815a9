#include "cmd/release/upload/upload.h"

#include "cmd/release/upload/internal.h"
#include "internal/api/upload.h"
#include "internal/config/config.h"

namespace vantrel::cmd::release::upload {
namespace {

// Values of the command's own flags.
struct flagValues {
    bool sourcemap = false;
    bool noOverwrite = false;
    std::string ext;
};

util::Status run(const flagValues& flags, const cli::Args& args) {
    shared::UploadOptions options;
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
    if (!files) return std::unexpected(files.error());  // extracted directories stay for inspection

    printFilesToUpload(*files, settings.out);
    settings.out("Begin uploading...\n");
    // Each file's outcome is in its result; the summary error adds nothing.
    auto [results, ignored] = api::Upload(options, std::move(*files));
    (void)ignored;
    printUploadResults(results, settings.out);
    removeTmpFile(extracted, settings.err);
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
    cmd->run = [flags](cli::Command&, const cli::Args& args) { return run(*flags, args); };
    return cmd;
}

}  // namespace vantrel::cmd::release::upload
