// Interactive questions on the terminal: a single choice from a list, a line
// of free text, and a line of hidden text. Each question is drawn as
//   ? <question> ...
// and, once answered, redrawn as "? <question> <answer>" on one line.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/prompt/keys.h"
#include "internal/util/error.h"

namespace vantrel::platform {
class RawTerminal;
}

namespace vantrel::prompt {

// Error texts of a question that got no answer.
inline constexpr std::string_view kInterrupt = "interrupt";
inline constexpr std::string_view kEndOfInput = "EOF";

// What a question needs from a terminal; the real one is a raw terminal,
// tests script one.
class Io {
public:
    virtual ~Io() = default;
    virtual util::Result<Key> readKey() = 0;
    virtual util::Status write(std::string_view text) = 0;
    virtual int width() = 0;
};

// Rows shown at once in a choice list.
inline constexpr size_t kPageSize = 7;

// A choice among `options`, `selected` marked at the start. Arrows (Ctrl-P,
// Ctrl-N, TAB) move with wrap-around, typing filters the options (substring,
// ignoring case), Backspace edits the filter, Enter takes the marked option.
util::Result<std::string> askSelect(Io& io, std::string_view message, const std::vector<std::string>& options,
                                    size_t selected = 0);

// A line of text. Hidden text is never echoed, and the answer is not shown
// after the question either.
util::Result<std::string> askInput(Io& io, std::string_view message, bool hidden = false);

// The questions of one conversation on the process's terminal, kept in raw
// mode from the first question to the last so that nothing typed ahead is
// echoed by the terminal between two questions.
class Session {
public:
    // Fails with "inappropriate ioctl for device" when standard input or
    // standard output is no terminal.
    static util::Result<std::unique_ptr<Session>> open();
    ~Session();

    util::Result<std::string> Select(std::string_view message, const std::vector<std::string>& options,
                                     size_t selected = 0);
    util::Result<std::string> Input(std::string_view message);
    util::Result<std::string> Password(std::string_view message);

private:
    class TerminalIo;
    explicit Session(std::unique_ptr<TerminalIo> io);
    std::unique_ptr<TerminalIo> io_;
};

}  // namespace vantrel::prompt
