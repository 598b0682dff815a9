// Rendering of help and usage: the flag lines shared by every "Flags:"
// block. The texts of a command (Command::usageString, helpString, useLine)
// are declared with the command and defined beside this.
#pragma once

#include <string>
#include <vector>

#include "internal/cli/command.h"

namespace vantrel::cli {

// The usage lines of a flag list in the given order, each ending "\n".
std::string flagUsages(const std::vector<const Flag*>& flags);

}  // namespace vantrel::cli
