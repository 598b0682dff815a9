// The console's one lock and the status line shown at a terminal.
//
// Every write to standard output or standard error made while the program
// runs (the logger's lines, the console writer's texts) goes out while a
// ConsoleWrite is held. A status line, when shown, sits on the terminal's
// last line; a ConsoleWrite erases it first, so what stays on the screen
// reads exactly as the output without it.
//
// The status line is drawn only on standard error that is a terminal and is
// never written anywhere else; it is made of ASCII text only, cut to the
// terminal's width less one column (read at every redraw, so it never wraps
// when drawn), redrawn at most every kStatusRedrawInterval, and grey unless
// NO_COLOR is set.
//
// The cursor waits at the line's start, not behind it: a terminal that is
// narrowed wraps a long line anew (most emulators re-flow their rows) and
// keeps the cursor on its text, so from the start of the line, "erase to the
// end of the screen" takes every row it now spans. A terminal that cuts its
// rows instead loses nothing above the line either. The same two control
// sequences take the line down when a signal or console event ends the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vantrel::logger {

inline constexpr std::chrono::milliseconds kStatusRedrawInterval{250};

// Holds the console for one write: erases the status line first and, once
// the write is done, draws it again when its redraw time has come.
class ConsoleWrite {
public:
    ConsoleWrite();
    ~ConsoleWrite();
    ConsoleWrite(const ConsoleWrite&) = delete;
    ConsoleWrite& operator=(const ConsoleWrite&) = delete;
};

// Whether a status line is wanted: standard error is a terminal that takes
// control sequences (TERM is not "dumb") and VANTREL_PROGRESS is not switched
// off (see switch_setting.h).
bool statusLineWanted();

// The status line of one run. Only one is active at a time; while none is,
// set() does nothing and ConsoleWrite only locks.
class StatusLine {
public:
    // Active only when `enabled` (normally statusLineWanted()).
    explicit StatusLine(bool enabled);
    // Erases the line: the run's output stays as it was written.
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    bool active() const { return active_; }
    // Replaces the text; drawn now when the redraw time has come, else at the
    // next set() or ConsoleWrite after it.
    void set(std::string text);

private:
    bool active_ = false;
};

// Byte counts for status texts: "512 B", "3.4 KiB", "12.0 MiB", "1.50 GiB".
std::string humanBytes(int64_t bytes);
// Seconds as "45s", "3m07s", "1h02m".
std::string humanDuration(int64_t seconds);

namespace testing {
// Draws to `sink` with `columns` columns instead of standard error, and
// every time (no redraw interval); an empty sink restores the defaults.
void setStatusOutput(std::function<void(std::string_view)> sink, int columns);
}  // namespace testing

}  // namespace vantrel::logger
