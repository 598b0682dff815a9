// Template part of retry.h; included at its end.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

#include "internal/logger/logger.h"

namespace vantrel::util {

namespace retry_detail {

// Pause after the failed try with index `tryIndex` (0 for the first try):
// InitialDelayMs * Base^tryIndex capped at MaxDelayMs, cut down to whole seconds.
// A computation that is not a number counts as above the cap; nothing
// comes out below zero.
inline int64_t pauseSeconds(const RetryOption& option, int32_t tryIndex) {
    constexpr double kMsPerSecond = 1000.0;
    double ms = option.InitialDelayMs * std::pow(option.Base, static_cast<double>(tryIndex));
    if (!(ms <= option.MaxDelayMs)) ms = option.MaxDelayMs;
    if (!(ms > 0)) return 0;
    return static_cast<int64_t>(std::trunc(ms / kMsPerSecond));
}

}  // namespace retry_detail

template <class T>
Result<T> RunWithRetry(RetryOption& option, const std::function<Result<T>(int attempt)>& op) {
    // The default name stays in the caller's record, so a reused record keeps it.
    if (option.TaskName.empty()) option.TaskName = "Unknown";
    const std::string& name = option.TaskName;
    const int64_t attempts = static_cast<int64_t>(option.Retries) + 1;
    for (int32_t i = 0;; ++i) {
        if (i > 0) logger::Debug("task: ", name, ", retry count: ", i);
        Result<T> result = op(i + 1);
        if (result) return result;
        if (i + 1 >= attempts) return result;

        const int64_t seconds = retry_detail::pauseSeconds(option, i);
        logger::Warn("task: ", name, " error, retrying after ", seconds, " seconds");
        const std::chrono::milliseconds pause = std::chrono::seconds(seconds);
        if (option.Sleep) {
            option.Sleep(pause);
        } else {
            std::this_thread::sleep_for(pause);
        }
    }
}

}  // namespace vantrel::util
