// The logger's lines, captured instead of printed while a LogCapture lives.
// Units log from worker threads, so the capture locks; a test reads the
// lines once the work it started is done.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/logger/logger.h"

namespace test_support {

class LogCapture {
public:
    explicit LogCapture(vantrel::logger::Level level = vantrel::logger::Level::Debug);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Each line as "TAG message" (for example "INF normal path detected: /x"):
    // no time, no program name, no line feed.
    std::vector<std::string> all() const;
    // Each line as written but for its leading time:
    // "TAG [vantrel-cli] message\n".
    std::vector<std::string> withoutTime() const;
    // The lines of all() that start with `prefix`, in order.
    std::vector<std::string> starting(std::string_view prefix) const;
    // Whether all() holds `line`.
    bool has(std::string_view line) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;  // as withoutTime() gives them
};

}  // namespace test_support
