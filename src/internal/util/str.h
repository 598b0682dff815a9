// Small text operations.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/platform/unicode.h"

namespace vantrel::util {

// Byte index of the first `sub` in `s` at or after `start`, or -1.
// `start` must lie in [0, s.size()]; an empty `sub` yields `start`.
std::ptrdiff_t StringIndex(std::string_view s, std::string_view sub, std::size_t start);

// ASCII case folding: only A-Z and a-z change; every other byte (UTF-8
// sequences included) stands for itself. For protocol tokens, header names,
// schemes and host names; text that users read folds in Unicode
// (platform::lowerText).
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// Copy with ASCII letters lowered; every other byte unchanged.
std::string AsciiLower(std::string_view s);
// Equal when lowered in ASCII.
bool EqualFoldAscii(std::string_view a, std::string_view b);

// `s` without white space at either end: the ASCII blanks (space, TAB, LF,
// VT, FF, CR) and the other Unicode white space (NEL, no-break space, the
// ogham mark, the typographic spaces U+2000 to U+200A, the line and
// paragraph separators, the narrow no-break and medium mathematical spaces,
// the ideographic space). Invalid UTF-8 is kept as it is.
std::string_view TrimSpace(std::string_view s);

// Control characters made visible (see platform/unicode.h): every printer
// of outside text, the logger included, uses this one form.
using platform::escapeControl;

}  // namespace vantrel::util
