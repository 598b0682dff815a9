// Process-wide settings of the command line: the global flags, the
// configuration path, the version text and the root command registry.
#pragma once

#include <memory>
#include <string>

#include "internal/cli/command.h"
#include "internal/config/config.h"

namespace vantrel::cmd::common {

// The project's version (CMakeLists.txt's project()), so that --version and
// the release artefacts' names agree.
extern const char* const Version;

// Values of the root's persistent flags; empty unless given.
using GlobalFlagValues = config::GlobalFlagValues;

// Filled by the command-line parser; written only while a command starts.
extern GlobalFlagValues GlobalFlags;
// Value of --config.
extern std::string ConfigPath;

// The root command of the program (created on first use).
cli::Command& RootCmd();

// Adds a command as a direct child of the root.
void RegisterCommand(std::unique_ptr<cli::Command> command);

}  // namespace vantrel::cmd::common
