// Completion of line-table file paths. The paths end up verbatim in symbol
// files, so these rules are part of the output format: they handle Windows
// drive letters and UNC shares as well as '/' paths, whatever the host is.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::elfparser {

// "C:" for "C:\x", "//host/share" for "//host/share/x" (either separator),
// or empty when the path has no drive prefix.
std::string_view drivePrefix(std::string_view path);

// Non-empty after its drive prefix and starting with '/' or '\'.
bool isAbsDwarfPath(std::string_view path);

// Joins a directory and a name: with no drive prefix on `dir` the result is
// joined with '/' and cleaned lexically; with one, it is concatenated with
// the separator the directory already uses and left uncleaned.
std::string joinDwarfPath(std::string_view dir, std::string_view name);

}  // namespace vantrel::elfparser
