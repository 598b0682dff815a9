// The operating-system specific corner of the program. Everything that differs
// between Linux and Windows (executable path, terminals, separators) is asked
// for here, so the rest of the code stays portable.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/platform/error.h"

namespace vantrel::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Absolute path of the running program's executable.
Result<std::string> executablePath();

// Current working directory and the user's home directory.
Result<std::string> currentDir();
Result<std::string> homeDir();

// The value of an environment variable, nothing when it is not set (an empty
// value is returned as such). UTF-8 on every system.
std::optional<std::string> getEnv(const std::string& name);

// Whether a path is absolute by the host's rules (not cleaned, not checked).
bool isAbsolutePath(const std::string& path);

// Puts /dev/null (NUL on Windows), opened for reading only, on each of the
// descriptors 0, 1 and 2 that is closed, so no file or socket that the
// program opens later takes a standard descriptor's number (and output meant
// for the user never lands in it). Writes to such a descriptor keep failing
// as on a closed one. On Windows it also switches 0, 1 and 2 to binary mode
// (lines end in a single LF) and makes the console take UTF-8 and colour
// escape sequences, until the program exits or a console event ends it (see
// cleanup.h). Called first thing in main.
void ReserveStandardDescriptors();

// Whether the descriptor takes output: open, and not opened for reading only.
bool isWritableDescriptor(int fd);

// Whether the file descriptor is an interactive terminal.
bool isTerminal(int fd);

// Columns of the terminal (the console window on Windows) behind the
// descriptor; 0 when it is no terminal or does not say.
int terminalColumns(int fd);

// The program's arguments in UTF-8, the program name first. On Linux that is
// argv as it came; on Windows it is taken from the wide command line, since
// argv there holds the text in the local code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Whether the process runs in a console window that was opened for it alone,
// as happens when it is started from the desktop rather than from a console
// (always false on Linux).
bool startedFromDesktop();

}  // namespace vantrel::platform
