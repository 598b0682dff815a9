#include "internal/logger/status_line.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "internal/logger/switch_setting.h"
#include "internal/platform/cleanup.h"
#include "internal/platform/fd.h"
#include "internal/platform/platform.h"

namespace vantrel::logger {
namespace {

using Clock = std::chrono::steady_clock;

// Used when the terminal does not tell its width.
constexpr int kDefaultColumns = 80;
constexpr std::string_view kGrey = "\x1b[90m";
constexpr std::string_view kReset = "\x1b[0m";
// To the line's start, then erase to the end of the screen: every row the
// line spans, however the terminal wrapped it since it was drawn.
constexpr std::string_view kErase = "\r\x1b[J";
// The same when a signal ends the run; a draw it cut short may have left
// the grey on.
constexpr std::string_view kEraseAfterGrey = "\r\x1b[0m\x1b[J";
// How long the signal clean-up waits for the console: a thread the signal
// parked may hold it for ever, a thread in the middle of a write lets go at
// once.
constexpr std::chrono::milliseconds kInterruptLockWait{200};

struct Console {
    // Recursive: a write made while the console is held (a sink that logs)
    // must not lock the program up. Timed: the signal clean-up may not wait
    // for ever.
    std::recursive_timed_mutex lock;
    bool active = false;  // a StatusLine is live
    // Read by the signal clean-up, which may have to go on without the lock.
    std::atomic<bool> color{true};
    // Something of the line may be on the screen: set before a draw's bytes
    // go out, cleared once an erase's have.
    std::atomic<bool> shown{false};
    // A signal is ending the run and took the line down: no more drawing.
    std::atomic<bool> closed{false};
    std::string text;           // what the line should show
    int drawnColumns = 0;       // the terminal's width at the last draw
    bool drawnCurrent = false;  // the screen shows `text`
    Clock::time_point lastDraw{};
    // Tests: where drawing goes, and the width it assumes.
    std::function<void(std::string_view)> sink;
    int columns = 0;
};

Console& console() {
    static Console c;
    return c;
}

void emit(Console& c, std::string_view bytes) {
    if (c.sink) {
        c.sink(bytes);
    } else {
        // A failed write of the status line is of no consequence.
        (void)platform::writeAll(platform::kStderrFd, bytes);
    }
}

int columnsOf(const Console& c) {
    if (c.sink) return c.columns;
    const int cols = platform::terminalColumns(platform::kStderrFd);
    return cols > 0 ? cols : kDefaultColumns;
}

void erase(Console& c) {
    if (!c.shown.load()) return;
    emit(c, kErase);
    c.shown.store(false);
    c.drawnCurrent = false;
}

void draw(Console& c) {
    if (c.closed.load()) return;
    const int cols = columnsOf(c);
    // One column stays free: writing into the last one wraps on some consoles.
    const size_t room = cols > 1 ? static_cast<size_t>(cols - 1) : 0;
    std::string_view shown(c.text);
    if (shown.size() > room) shown = shown.substr(0, room);
    const bool color = c.color.load();
    std::string bytes = "\r";
    if (color && !shown.empty()) bytes += kGrey;
    bytes += shown;
    if (color && !shown.empty()) bytes += kReset;
    // The rest of what was there goes (a longer text, or the rows of one the
    // terminal wrapped), and the cursor waits at the start.
    bytes += "\x1b[J\r";
    c.shown.store(true);
    emit(c, bytes);
    c.drawnColumns = cols;
    c.drawnCurrent = true;
    c.lastDraw = Clock::now();
}

bool intervalPassed(const Console& c) { return c.sink || Clock::now() - c.lastDraw >= kStatusRedrawInterval; }

bool redrawDue(const Console& c) {
    if (!c.active || c.drawnCurrent || c.text.empty()) return false;
    return intervalPassed(c);
}

bool noColor() {
    const auto v = platform::getEnv("NO_COLOR");
    return v && !v->empty();
}

// Run by the signal clean-up (on Windows the console-event handler) before
// the process ends: the line goes and is not drawn again. The lock, once
// taken, is kept: no thread writes to the console any more.
void takeDownOnInterrupt() noexcept {
    Console& c = console();
    // Not had within the wait, a parked thread holds it: the flags alone say
    // whether the line is up.
    (void)c.lock.try_lock_for(kInterruptLockWait);
    c.closed.store(true);
    if (c.shown.exchange(false)) emit(c, c.color.load() ? kEraseAfterGrey : kErase);
}

}  // namespace

ConsoleWrite::ConsoleWrite() {
    Console& c = console();
    c.lock.lock();
    erase(c);
}

ConsoleWrite::~ConsoleWrite() {
    Console& c = console();
    if (redrawDue(c)) draw(c);
    c.lock.unlock();
}

bool statusLineWanted() {
    // Read first, so that a value that is no switch word is reported wherever the log goes.
    const bool wanted = switchSetting("VANTREL_PROGRESS", true);
    if (!wanted || !platform::isTerminal(platform::kStderrFd)) return false;
    // A terminal that says it takes no control sequences (an editor's shell
    // buffer) could never have the line taken down again.
    const auto term = platform::getEnv("TERM");
    return !(term && *term == "dumb");
}

StatusLine::StatusLine(bool enabled) {
    Console& c = console();
    std::lock_guard guard(c.lock);
    if (!enabled || c.active) return;
    active_ = true;
    c.active = true;
    c.color.store(!noColor());
    c.text.clear();
    c.drawnColumns = 0;
    c.drawnCurrent = false;
    c.lastDraw = {};
    platform::setInterruptHook(takeDownOnInterrupt);
}

StatusLine::~StatusLine() {
    if (!active_) return;
    Console& c = console();
    std::lock_guard guard(c.lock);
    erase(c);
    c.active = false;
    c.text.clear();
}

void StatusLine::set(std::string text) {
    if (!active_) return;
    Console& c = console();
    std::lock_guard guard(c.lock);
    if (text != c.text) {
        c.text = std::move(text);
        c.drawnCurrent = false;
    } else if (c.drawnCurrent && intervalPassed(c) && columnsOf(c) != c.drawnColumns) {
        // The same text is drawn again when the terminal's width changed, so
        // a narrowed terminal gets it cut to fit.
        c.drawnCurrent = false;
    }
    if (redrawDue(c)) draw(c);
}

std::string humanBytes(int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(bytes);
    int unit = -1;
    while (v >= 1024.0 && unit < 3) {
        v /= 1024.0;
        ++unit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, v < 10.0 ? "%.2f %s" : "%.1f %s", v, kUnits[unit]);
    return buf;
}

std::string humanDuration(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char buf[32];
    if (seconds < 60) {
        std::snprintf(buf, sizeof buf, "%llds", static_cast<long long>(seconds));
    } else if (seconds < 3600) {
        std::snprintf(buf, sizeof buf, "%lldm%02llds", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(buf, sizeof buf, "%lldh%02lldm", static_cast<long long>(seconds / 3600),
                      static_cast<long long>((seconds % 3600) / 60));
    }
    return buf;
}

namespace testing {
void setStatusOutput(std::function<void(std::string_view)> sink, int columns) {
    Console& c = console();
    std::lock_guard guard(c.lock);
    c.sink = std::move(sink);
    c.columns = columns;
}
}  // namespace testing

}  // namespace vantrel::logger
