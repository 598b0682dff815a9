// The root command: builds the command tree and runs it on the process arguments.
#pragma once

#include <string>
#include <vector>

namespace vantrel::cmd::root {

// Runs the root command on the program's arguments after the first (the
// program name); returns the process exit status (0, or 1 after the error
// was written to standard error).
int Execute(const std::vector<std::string>& arguments);

}  // namespace vantrel::cmd::root
