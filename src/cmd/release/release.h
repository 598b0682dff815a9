// The `release` group: release management commands under one parent that
// loads and checks the configuration before any of them runs.
#pragma once

#include <memory>

#include "internal/cli/command.h"

namespace vantrel::cmd::release {

std::unique_ptr<cli::Command> NewCmdRelease();

}  // namespace vantrel::cmd::release
