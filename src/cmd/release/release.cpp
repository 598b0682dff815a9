#include "cmd/release/release.h"

#include "cmd/common/common.h"
#include "cmd/release/manage.h"
#include "cmd/release/upload/upload.h"
#include "internal/config/config.h"

namespace vantrel::cmd::release {

std::unique_ptr<cli::Command> NewCmdRelease() {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "release";
    cmd->shortText = "Version related operations";
    // Every subcommand needs a complete configuration; a failure ends the run
    // with the error line only.
    cmd->persistentPreRun = [](cli::Command&, const cli::Args&) -> util::Status {
        return config::LoadConfig(common::GlobalFlags);
    };

    // Subcommands, in this order: new, list, delete, upload.
    cmd->addCommand(NewCmdNew());
    cmd->addCommand(NewCmdList());
    cmd->addCommand(NewCmdDelete());
    cmd->addCommand(upload::NewCmdUpload());
    return cmd;
}

}  // namespace vantrel::cmd::release
