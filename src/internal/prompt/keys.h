// Keys of an interactive terminal, decoded from the bytes it sends in raw mode.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "internal/util/error.h"

namespace vantrel::prompt {

enum class KeyKind {
    Char,       // a printable character; text holds its UTF-8 bytes
    Enter,      // CR or LF
    Backspace,  // DEL or Ctrl-H
    KillLine,   // Ctrl-U
    Up,         // arrow up or Ctrl-P
    Down,       // arrow down, Ctrl-N or TAB
    Left,
    Right,
    Interrupt,   // Ctrl-C
    EndOfInput,  // Ctrl-D
    Escape,      // a lone ESC
    Other,       // anything else (function keys, other control bytes)
};

struct Key {
    KeyKind kind = KeyKind::Other;
    std::string text;
};

// Gives the next byte; with timeoutMs >= 0 it may give nullopt when nothing
// arrives in time.
using ByteReader = std::function<util::Result<std::optional<unsigned char>>(int timeoutMs)>;

// How long to wait for the rest of an escape sequence after ESC.
inline constexpr int kEscapeTimeoutMs = 50;

// Reads one key: escape sequences (CSI and SS3 forms) and multi-byte UTF-8
// characters are read whole.
util::Result<Key> readKey(const ByteReader& next);

}  // namespace vantrel::prompt
