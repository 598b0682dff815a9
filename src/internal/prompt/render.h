// Drawing a question in place: each new frame replaces the previous one.
#pragma once

#include <string>
#include <string_view>

#include "internal/prompt/prompt.h"

namespace vantrel::prompt {

namespace look {
inline constexpr std::string_view kReset = "\x1b[0m";
inline constexpr std::string_view kQuestionMark = "\x1b[1;92m? \x1b[0m";
inline constexpr std::string_view kMessageStyle = "\x1b[1;99m";
inline constexpr std::string_view kCyan = "\x1b[36m";
inline constexpr std::string_view kSelected = "\x1b[1;36m";
inline constexpr std::string_view kDefault = "\x1b[39m";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kEraseLine = "\x1b[2K";
inline constexpr std::string_view kLineStart = "\x1b[1G";
inline constexpr std::string_view kPreviousLine = "\x1b[1F";
}  // namespace look

// Rows the cursor moved down while `text` was written from the start of a
// row on a terminal `width` columns wide (escape sequences take no room).
int rowsBelowStart(std::string_view text, int width);

class Renderer {
public:
    explicit Renderer(Io& io) : io_(io) {}

    // Erases the previous frame (or the current row on the first call) and
    // writes `frame`.
    util::Status draw(const std::string& frame);
    // Whether the last frame ended with a line break.
    bool atLineStart() const { return atLineStart_; }

private:
    Io& io_;
    int rows_ = 0;
    bool atLineStart_ = true;
};

}  // namespace vantrel::prompt
