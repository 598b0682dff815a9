// The root command: builds the command tree and runs it on the process arguments.
#pragma once

namespace vantrel::cmd::root {

// Runs the root command on argv[1..]; returns the process exit status (0, or
// 1 after the error was written to standard error).
int Execute(int argc, char** argv);

}  // namespace vantrel::cmd::root
