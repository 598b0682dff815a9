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
    std::string Name;          // shown in the log lines
    int32_t Retries = 0;       // tries after the first
    double Base = 2.0;         // growth factor of the pause
    int64_t InitialMs = 0;     // pause before the second try
    int64_t MaxMs = 0;         // cap of every pause
    // Blocks the calling thread; tests replace it.
    std::function<void(std::chrono::milliseconds)> Sleep;
};

RetryOption NewRetryOption(std::string name, int32_t retries, double base, int64_t initialMs, int64_t maxMs);

// Calls op(attempt) for attempt = 1, 2, ... until it succeeds or the tries
// are used up; returns the last result.
template <class T>
Result<T> RunWithRetry(const RetryOption& option, const std::function<Result<T>(int attempt)>& op);

}  // namespace vantrel::util

#include "internal/util/retry.inl"
