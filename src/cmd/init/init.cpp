#include "cmd/init/init.h"

namespace vantrel::cmd::init {

// Placeholder until the prompts land.
std::unique_ptr<cli::Command> NewCmdInit() {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "init";
    cmd->shortText = "Initialize the use environment";
    return cmd;
}

}  // namespace vantrel::cmd::init
