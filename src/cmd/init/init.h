// The `init` command: writes the configuration file from five answers, or
// with default values in quick mode (--yes).
#pragma once

#include <memory>

#include "internal/cli/command.h"

namespace vantrel::cmd::init {

std::unique_ptr<cli::Command> NewCmdInit();

// True when ".vantrelclirc.toml" or ".vantrelclirc" exists as a file in the
// current directory; prints "Config file <name> already exists" for the
// first one found.
bool checkConfigFileExists();

}  // namespace vantrel::cmd::init
