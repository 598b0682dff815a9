// Lexical path operations with '/' as the separator (no file-system access).
// On Windows '\' separates too, results are written with '\' (the host's
// separator), and a volume name in front (a drive "C:", a share
// "\\server\share") stays there: ".." never climbs above it.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::platform {

// Whether c separates path elements: '/', and on Windows '\\' too.
bool isPathSeparator(char c);

// Shortest equivalent path: repeated separators become one, "." elements go,
// ".." removes the element before it ("/.." is "/"), a trailing separator goes
// except for the root. An empty result is ".".
std::string cleanPath(std::string_view path);

// cleanPath with '/' as the only separator and no volume names, on every
// system: for paths that are data rather than host paths (paths recorded in
// debug information), which must come out the same wherever the program runs.
std::string cleanSlashPath(std::string_view path);

// Joins non-empty elements with '/' and cleans the result ("" when both are empty).
std::string joinPath(std::string_view dir, std::string_view name);

// Last element of a path ("" for a path ending in '/').
std::string_view baseName(std::string_view path);

// Everything before the last element, cleaned ("." when there is none).
std::string dirName(std::string_view path);

}  // namespace vantrel::platform
