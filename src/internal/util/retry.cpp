/*
 * Fills in RetryOption values whose Sleep blocks the calling thread; the form without arguments
 * goes through the one with five, so both get the same Sleep.
 */
#include "internal/util/retry.h"

#include <thread>

namespace vantrel::util {

RetryOption NewRetryOption(std::string name, int32_t retries, double base, double initialDelayMs, double maxDelayMs) {
    RetryOption option;
    option.TaskName = std::move(name);
    option.Retries = retries;
    option.Base = base;
    option.InitialDelayMs = initialDelayMs;
    option.MaxDelayMs = maxDelayMs;
    option.Sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    return option;
}

RetryOption NewRetryOption() {
    return NewRetryOption("", 0, kRetryDefaultBase, kRetryDefaultInitialDelayMs, kRetryDefaultMaxDelayMs);
}

}  // namespace vantrel::util
