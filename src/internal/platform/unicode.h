// Unicode text helpers shared by every layer, the logger included.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::platform {

// Full Unicode lower-casing of UTF-8 text; invalid bytes are kept as they are.
std::string lowerText(std::string_view s);

// Text from outside (service answers, file and archive entry names) made safe
// to print on a terminal: control characters are written as visible escapes
// instead of raw, so they cannot clear the screen, move the cursor or set
// the clipboard. C0 controls other than TAB and DEL become "\x1b" and the
// like; C1 controls (U+0080 to U+009F, two bytes in UTF-8) become "\u009b"
// and the like. Everything else, invalid UTF-8 bytes included, is kept.
std::string escapeControl(std::string_view s);

}  // namespace vantrel::platform
