// Unicode text helpers shared by every layer, the logger included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::platform {

// Length in bytes of the valid UTF-8 character that s starts with (shortest
// form, no surrogate, at most U+10FFFF, not cut off), with its code point in
// *cp when asked; 0 when s is empty or does not start with one.
std::size_t validUtf8Length(std::string_view s, char32_t* cp = nullptr);
// Whether all of s is valid UTF-8.
bool isValidUtf8(std::string_view s);
// s with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string toValidUtf8(std::string_view s);

// Full Unicode lower-casing of UTF-8 text; invalid bytes are kept as they are.
std::string lowerText(std::string_view s);

// Text from outside (service answers, file and archive entry names) made safe
// to print on a terminal: what could clear the screen, move the cursor, set
// the clipboard or make a name read as another is written as a visible
// escape instead of raw. C0 controls other than TAB, and DEL, become "\x1b"
// and the like; C1 controls (U+0080 to U+009F) and the bidirectional
// embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069)
// become "\u009b", "\u202e" and the like; every byte that is not part of
// valid UTF-8 (shortest form, no surrogates, at most U+10FFFF) becomes
// "\x9b" and the like. Everything else is kept.
std::string escapeControl(std::string_view s);

}  // namespace vantrel::platform
