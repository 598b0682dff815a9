// The process's interactive terminal in raw mode, for prompts: input bytes
// arrive one at a time without echo or line editing (Ctrl-C arrives as byte
// 0x03), output goes to standard output.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "internal/platform/error.h"

namespace vantrel::platform {

// Text of the error when standard input or output is no terminal.
inline constexpr std::string_view kNotATerminal = "inappropriate ioctl for device";

class RawTerminal {
public:
    // Switches standard input to raw mode. Fails with kNotATerminal when
    // standard input or standard output is no terminal. Only one may exist.
    static Result<std::unique_ptr<RawTerminal>> open();

    // Restores the terminal's previous mode, shows the cursor and puts the
    // previous signal dispositions back.
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // The next input byte. With timeoutMs >= 0, waits at most that long and
    // gives nullopt when nothing came. Fails with "interrupt" when SIGINT
    // arrives (Ctrl-Break on Windows) and with "EOF" at the end of the input.
    Result<std::optional<unsigned char>> readByte(int timeoutMs = -1);

    Status write(std::string_view text);

    // Columns of the terminal (80 when unknown).
    int width() const;

private:
    RawTerminal() = default;
};

}  // namespace vantrel::platform
