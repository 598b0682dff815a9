// What `upload` and `release upload` do at the end of a run for build
// pipelines, switched on by environment variables (none set: nothing here
// writes anything or changes the exit status):
//
// - VANTREL_STRICT=1: a run whose files did not all reach the service ends
//   with one Error line saying what failed and exit status 1;
// - VANTREL_SUMMARY_FILE=<path>: a JSON summary of the run is written there
//   (relative to the current directory), replacing the file atomically.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/api/json.h"
#include "internal/cli/command.h"
#include "internal/util/error.h"

namespace vantrel::cmd::common {

inline constexpr const char* kStrictEnv = "VANTREL_STRICT";
inline constexpr const char* kSummaryFileEnv = "VANTREL_SUMMARY_FILE";
// What stands in for a secret in summaries and in the strict Error line.
inline constexpr std::string_view kSecretMask = "***";

// Whether VANTREL_STRICT is exactly "1".
bool strictMode();
// The value of VANTREL_SUMMARY_FILE, when set and not empty.
std::optional<std::string> summaryFilePath();

// `text` with the configured token and app token (as typed and as encoded
// for a URL) replaced by "***".
std::string maskSecrets(std::string text);

// When and how long: taken at the start of a run.
struct RunClock {
    std::time_t startedAt = std::time(nullptr);
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// The members every summary begins with: "command", "version", "startTime"
// (local time, RFC 3339) and "durationMs".
api::json::Value summaryHead(std::string_view command, const RunClock& clock);

// Masks every text in `summary` (keys too), then writes it, pretty-printed,
// with invalid UTF-8 shown as U+FFFD, to `path` through a temporary file and
// a rename. A failure is logged at Error ("fail to write summary file:").
util::Status writeSummary(const std::string& path, api::json::Value summary);

// Ends a run as the switches ask: writes the summary made by `summary` when
// one is wanted; then, with strict mode on, when `failure` is not empty or
// the summary could not be written, logs one Error line
// "run failed (VANTREL_STRICT=1): <what failed>" and marks the command
// failed (exit status 1, no error line).
void finishRun(cli::Command& cmd, const std::function<api::json::Value()>& summary, std::string failure);

}  // namespace vantrel::cmd::common
