// Runs an operation until it succeeds or its retries are used up, pausing
// between tries with a capped exponential back-off in whole seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "internal/util/error.h"

namespace vantrel::util {

struct RetryOption {
    std::string TaskName;       // shown in the log lines; set to "Unknown" by the runner when empty
    int32_t Retries = 0;        // tries after the first
    double Base = 2.0;          // growth factor of the pause
    double InitialDelayMs = 0;  // pause before the second try, in milliseconds
    double MaxDelayMs = 0;      // cap of every pause, in milliseconds
    // Blocks the calling thread; tests replace it.
    std::function<void(std::chrono::milliseconds)> Sleep;
};

// Defaults of the argument-less NewRetryOption: pauses of 10, 20, 40, then
// 60 seconds.
inline constexpr double kRetryDefaultBase = 2.0;
inline constexpr double kRetryDefaultInitialDelayMs = 10000.0;
inline constexpr double kRetryDefaultMaxDelayMs = 60000.0;

// Sleep is std::this_thread::sleep_for.
RetryOption NewRetryOption(std::string name, int32_t retries, double base, double initialDelayMs, double maxDelayMs);
// No name, no retries and the default pauses; the caller sets Name and Retries.
RetryOption NewRetryOption();

// Calls op(attempt) for attempt = 1, 2, ... until it succeeds or the tries
// are used up; returns the last result unchanged. Before each retry it logs
// at Debug "task: <name>, retry count: <n>"; after each failure that will be
// retried it logs at Warn "task: <name> error, retrying after <s> seconds"
// and pauses s whole seconds (Sleep, or sleep_for when Sleep is empty). An
// empty Name shows as "Unknown"; a negative Retries still gives one try.
template <class T>
Result<T> RunWithRetry(RetryOption& option, const std::function<Result<T>(int attempt)>& op);

}  // namespace vantrel::util

#include "internal/util/retry.inl"
