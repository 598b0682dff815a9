// Small text operations.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::util {

// Byte index of the first `sub` in `s` at or after `start`, or -1.
// `start` must lie in [0, s.size()]; an empty `sub` yields `start`.
std::ptrdiff_t StringIndex(std::string_view s, std::string_view sub, std::size_t start);

// Copy with ASCII letters lowered; every other byte unchanged.
std::string AsciiLower(std::string_view s);

}  // namespace vantrel::util
