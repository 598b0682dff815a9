// Process-wide console logger: one line per message on standard error, with
// the local time, a level tag and the "[vantrel-cli] " prefix. Calls made
// before InitLog do nothing; the first InitLog fixes the level for the run.
#pragma once

#include <concepts>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/platform/error.h"

namespace vantrel::logger {

enum class Level { Debug = 0, Info = 1, Warn = 2, Error = 3 };

// Creates the logger unless it exists. Unknown or empty texts mean Info.
void InitLog(std::string_view level);

// Maps a level text (Unicode lower-cased first) to a level.
Level levelFromText(std::string_view text);

// One piece of a log message. Texts are joined to their neighbours without a
// blank; two adjacent non-text pieces get one blank between them.
struct Piece {
    std::string str;
    bool isText = false;
};

inline Piece toPiece(std::string_view s) { return {std::string(s), true}; }
inline Piece toPiece(const std::string& s) { return {s, true}; }
inline Piece toPiece(const char* s) { return {s ? std::string(s) : std::string(), true}; }
inline Piece toPiece(bool b) { return {b ? "true" : "false", false}; }
inline Piece toPiece(std::nullptr_t) { return {"<nil>", false}; }
inline Piece toPiece(const platform::Error& e) { return {e.message, false}; }
inline Piece toPiece(const std::optional<platform::Error>& e) { return {e ? e->message : "<nil>", false}; }
template <class T>
requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>) Piece toPiece(T v) {
    return {std::to_string(v), false};
}
template <class T>
Piece toPiece(const std::vector<T>& list) {
    std::string s = "[";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) s += ' ';
        s += toPiece(list[i]).str;
    }
    s += ']';
    return {std::move(s), false};
}

std::string concatMessage(const std::vector<Piece>& pieces);

// Whether a line at this level would be written now.
bool enabled(Level level);

// Writes one finished message at a level (no-op before InitLog or below the level).
void writeMessage(Level level, std::string_view message);

template <class... A>
void log(Level level, const A&... pieces) {
    if (!enabled(level)) return;
    writeMessage(level, concatMessage({toPiece(pieces)...}));
}
template <class... A>
void Debug(const A&... p) {
    log(Level::Debug, p...);
}
template <class... A>
void Info(const A&... p) {
    log(Level::Info, p...);
}
template <class... A>
void Warn(const A&... p) {
    log(Level::Warn, p...);
}
template <class... A>
void Error(const A&... p) {
    log(Level::Error, p...);
}

// Layout of one line, exposed for tests: time, tag, prefixed message (its
// control characters escaped), "\n".
std::string formatLine(Level level, std::time_t when, std::string_view message, bool color);
// RFC 3339 local time with whole seconds: 2024-07-01T10:20:30+08:00, or ...Z in UTC.
std::string rfc3339Local(std::time_t when);

namespace testing {
// Sends finished lines to `sink` instead of standard error and (re)creates the
// logger at `level`; for unit tests that check what a unit logs.
void capture(Level level, bool color, std::function<void(std::string_view)> sink);
// Back to the state before InitLog.
void reset();
}  // namespace testing

}  // namespace vantrel::logger
