// Shell-style matching of file names against a glob pattern.
#pragma once

#include <optional>
#include <string_view>

namespace vantrel::harmonyosnext {

// Whether `name` matches `pattern` as a whole, with '/' as the separator:
// '*' matches any run of characters other than '/', '?' one such character,
// '[set]' one character of the set (ranges a-z; '^' or '!' first negates),
// '\\' makes the next character literal. Characters are code points; a byte
// that is not valid UTF-8 stands for itself. nullopt for a malformed pattern
// (unclosed or empty set, set element '-' or ']' unescaped, trailing '\\').
// Work grows with the product of the two lengths, never exponentially.
std::optional<bool> globMatch(std::string_view pattern, std::string_view name);

}  // namespace vantrel::harmonyosnext
