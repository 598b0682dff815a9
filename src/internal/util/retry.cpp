#include "internal/util/retry.h"

#include <thread>

namespace vantrel::util {

RetryOption NewRetryOption(std::string name, int32_t retries, double base, int64_t initialMs, int64_t maxMs) {
    RetryOption option;
    option.TaskName = std::move(name);
    option.Retries = retries;
    option.Base = base;
    option.InitialMs = initialMs;
    option.MaxMs = maxMs;
    option.Sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    return option;
}

RetryOption NewRetryOption() {
    return NewRetryOption("", 0, kRetryDefaultBase, kRetryDefaultInitialMs, kRetryDefaultMaxMs);
}

}  // namespace vantrel::util
