#include "internal/logger/logger.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "internal/logger/status_line.h"
#include "internal/platform/clock.h"
#include "internal/platform/fd.h"
#include "internal/platform/fs.h"
#include "internal/platform/platform.h"
#include "internal/platform/unicode.h"

namespace vantrel::logger {
namespace {

struct State {
    Level level = Level::Info;
    bool color = true;
    std::function<void(std::string_view)> sink;  // empty: standard error
};

// Written once on the main thread before any worker starts, read-only after.
std::atomic<State*> g_state{nullptr};
std::mutex g_initMutex;
// States replaced by the test hooks stay alive (a worker of an earlier test
// may still read one) and reachable, so leak checkers stay quiet.
std::vector<std::unique_ptr<State>> g_retired;

void retireCurrent() {
    if (State* old = g_state.load(std::memory_order_acquire)) g_retired.emplace_back(old);
}

constexpr std::string_view kReset = "\x1b[0m";

void colored(std::string& out, std::string_view part, std::string_view code, bool color) {
    if (!color || code.empty()) {
        out += part;
        return;
    }
    out += "\x1b[";
    out += code;
    out += 'm';
    out += part;
    out += kReset;
}

// The whole line goes to stderr in one write where the system takes it all.
void writeAll(std::string_view line) {
    if (const int err = platform::writeAll(platform::kStderrFd, line); err != 0) {
        std::string notice = "[vantrel-cli] failed to write log line: ";
        notice += std::strerror(err);
        notice += '\n';
        (void)platform::writeSome(platform::kStderrFd, notice.data(), notice.size());
    }
}

bool noColorFromEnv() {
    const auto v = platform::getEnv("NO_COLOR");
    return v && !v->empty();
}

}  // namespace

Level levelFromText(std::string_view text) {
    std::string l = platform::lowerText(text);
    if (l == "debug") return Level::Debug;
    if (l == "info") return Level::Info;
    if (l == "warn") return Level::Warn;
    if (l == "error") return Level::Error;
    return Level::Info;
}

void InitLog(std::string_view level) {
    std::lock_guard lock(g_initMutex);
    if (g_state.load(std::memory_order_acquire) != nullptr) return;
    auto* s = new State{levelFromText(level), !noColorFromEnv(), {}};
    g_state.store(s, std::memory_order_release);
}

std::string concatMessage(const std::vector<Piece>& pieces) {
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && !pieces[i].isText && !pieces[i - 1].isText) out += ' ';
        out += pieces[i].str;
    }
    return out;
}

bool enabled(Level level) {
    const State* s = g_state.load(std::memory_order_acquire);
    return s != nullptr && level >= s->level;
}

std::string rfc3339Local(std::time_t when) {
    std::tm tm{};
    long off = 0;
    platform::localTime(when, tm, &off);
    char buf[40];
    size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string out(buf, n);
    if (off == 0) {
        out += 'Z';
    } else {
        char sign = off < 0 ? '-' : '+';
        if (off < 0) off = -off;
        char z[32];
        std::snprintf(z, sizeof z, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
        out += z;
    }
    return out;
}

std::string formatLine(Level level, std::time_t when, std::string_view message, bool color) {
    static constexpr std::string_view tags[] = {"DBG", "INF", "WRN", "ERR"};
    static constexpr std::string_view colors[] = {"", "32", "33", "31"};
    const auto i = static_cast<size_t>(level);
    std::string line;
    line.reserve(message.size() + 64);
    colored(line, rfc3339Local(when), "90", color);
    line += ' ';
    colored(line, tags[i], colors[i], color);
    line += " [vantrel-cli] ";
    // Messages carry outside text (names from project files, paths of walked
    // trees, service answers, tool output): its control characters are shown
    // escaped, so a message stays one line and cannot drive the terminal.
    line += platform::escapeControl(message);
    line += '\n';
    return line;
}

void writeMessage(Level level, std::string_view message) {
    const State* s = g_state.load(std::memory_order_acquire);
    if (s == nullptr || level < s->level) return;
    std::string line = formatLine(level, std::time(nullptr), message, s->color);
    const ConsoleWrite console;
    if (s->sink) {
        s->sink(line);
    } else {
        writeAll(line);
    }
}

namespace testing {

void capture(Level level, bool color, std::function<void(std::string_view)> sink) {
    std::lock_guard lock(g_initMutex);
    retireCurrent();
    g_state.store(new State{level, color, std::move(sink)}, std::memory_order_release);
}

void reset() {
    std::lock_guard lock(g_initMutex);
    retireCurrent();
    g_state.store(nullptr, std::memory_order_release);
}

}  // namespace testing
}  // namespace vantrel::logger
