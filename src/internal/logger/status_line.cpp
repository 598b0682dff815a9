#include "internal/logger/status_line.h"

#include <cstdio>
#include <mutex>

#include "internal/logger/switch_setting.h"
#include "internal/platform/fd.h"
#include "internal/platform/platform.h"

namespace vantrel::logger {
namespace {

using Clock = std::chrono::steady_clock;

// Used when the terminal does not tell its width.
constexpr int kDefaultColumns = 80;
constexpr std::string_view kGrey = "\x1b[90m";
constexpr std::string_view kReset = "\x1b[0m";

struct Console {
    // Recursive: a write made while the console is held (a sink that logs)
    // must not lock the program up.
    std::recursive_mutex lock;
    bool active = false;  // a StatusLine is live
    bool color = true;
    std::string text;           // what the line should show
    size_t shownColumns = 0;    // columns of what is on the screen now, 0: nothing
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

// Carriage return, blanks over what is shown, carriage return: works on any
// terminal and console, escape sequences or not.
void erase(Console& c) {
    if (c.shownColumns == 0) return;
    std::string bytes = "\r";
    bytes.append(c.shownColumns, ' ');
    bytes += '\r';
    emit(c, bytes);
    c.shownColumns = 0;
    c.drawnCurrent = false;
}

void draw(Console& c) {
    const int cols = columnsOf(c);
    // One column stays free: writing into the last one wraps on some consoles.
    const size_t room = cols > 1 ? static_cast<size_t>(cols - 1) : 0;
    std::string_view shown(c.text);
    if (shown.size() > room) shown = shown.substr(0, room);
    std::string bytes = "\r";
    if (c.color && !shown.empty()) bytes += kGrey;
    bytes += shown;
    if (c.color && !shown.empty()) bytes += kReset;
    // Blanks over the rest of a longer line drawn before, then back behind the text.
    if (c.shownColumns > shown.size()) {
        const size_t extra = c.shownColumns - shown.size();
        bytes.append(extra, ' ');
        bytes.append(extra, '\b');
    }
    emit(c, bytes);
    c.shownColumns = shown.size();
    c.drawnCurrent = true;
    c.lastDraw = Clock::now();
}

bool redrawDue(const Console& c) {
    if (!c.active || c.drawnCurrent || c.text.empty()) return false;
    return c.sink || Clock::now() - c.lastDraw >= kStatusRedrawInterval;
}

bool noColor() {
    const auto v = platform::getEnv("NO_COLOR");
    return v && !v->empty();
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
    return wanted && platform::isTerminal(platform::kStderrFd);
}

StatusLine::StatusLine(bool enabled) {
    Console& c = console();
    std::lock_guard guard(c.lock);
    if (!enabled || c.active) return;
    active_ = true;
    c.active = true;
    c.color = !noColor();
    c.text.clear();
    c.shownColumns = 0;
    c.drawnCurrent = false;
    c.lastDraw = {};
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
    if (text == c.text) return;
    c.text = std::move(text);
    c.drawnCurrent = false;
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
