// The `release upload` command: selects scripts and source maps below the
// given paths (taking mini-program maps out of their zip archives), pairs each
// map with the script that names it, uploads them into a release and prints
// one result row per file.
#pragma once

#include <memory>

#include "internal/cli/command.h"

namespace vantrel::cmd::release::upload {

// The command with its flags --sourcemap, --no-overwrite and --ext.
std::unique_ptr<cli::Command> NewCmdUpload();

}  // namespace vantrel::cmd::release::upload
