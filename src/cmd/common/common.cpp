#include "cmd/common/common.h"

namespace vantrel::cmd::common {

// Set by the build for this file alone.
const char* const Version = VANTREL_VERSION;
GlobalFlagValues GlobalFlags;
std::string ConfigPath;

cli::Command& RootCmd() {
    static cli::Command* root = [] {
        auto* cmd = new cli::Command();  // lives for the whole run
        cmd->use = "vantrel-cli";
        cmd->shortText = "VANTREL CLI";
        return cmd;
    }();
    return *root;
}

void RegisterCommand(std::unique_ptr<cli::Command> command) { RootCmd().addCommand(std::move(command)); }

}  // namespace vantrel::cmd::common
