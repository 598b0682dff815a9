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

// Text from outside (service answers, file and archive entry names) made safe
// to print on a terminal: control characters are written as visible escapes
// instead of raw, so they cannot clear the screen, move the cursor or set
// the clipboard. C0 controls other than TAB and DEL become "\x1b" and the
// like; C1 controls (U+0080 to U+009F, two bytes in UTF-8) become "\u009b"
// and the like. Everything else, invalid UTF-8 bytes included, is kept.
std::string escapeControl(std::string_view s);

}  // namespace vantrel::util
