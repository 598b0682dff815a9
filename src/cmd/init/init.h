// The `init` command: writes the configuration file from five answers.
#pragma once

#include <memory>

#include "internal/cli/command.h"

namespace vantrel::cmd::init {

std::unique_ptr<cli::Command> NewCmdInit();

}  // namespace vantrel::cmd::init
