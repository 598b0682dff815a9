// Text forms the framework shows to the user: quoted values in error texts,
// quoted characters, case folding for suggestions and trimming for help.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/unicode.h"

namespace vantrel::cli {

// `s` in double quotes with escapes (backslash, quote, control characters,
// invalid UTF-8 as \xHH, non-printable characters as \uHHHH / \UHHHHHHHH).
std::string quote(std::string_view s);

// One character in single quotes with the same escapes, e.g. 'x' or '\x01'.
std::string quoteRune(char32_t r);

// `s` in back quotes when it can stand there unchanged, else quote(s).
std::string backquoteOrQuote(std::string_view s);

// A list as "[a b c]", each element given by backquoteOrQuote.
std::string backquoteList(const std::vector<std::string>& items);

// Full Unicode lower-casing; invalid bytes are kept.
using platform::lowerText;

// How two texts are compared: byte for byte, or after lower-casing both.
enum class CaseMatch { Exact, IgnoreCase };

// Edit distance counted in bytes, under the given case matching.
std::size_t editDistance(std::string_view a, std::string_view b, CaseMatch match);

// `s` without trailing white space (ASCII and Unicode spaces).
std::string trimTrailingSpace(std::string_view s);

}  // namespace vantrel::cli
