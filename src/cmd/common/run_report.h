// What `upload` and `release upload` do at the end of a run for build
// pipelines, switched on by environment variables (none set: nothing here
// writes anything or changes the exit status):
//
// - VANTREL_STRICT on (1, true, yes, on): a run whose files did not all
//   reach the service ends with one Error line saying what failed and exit
//   status 1;
// - VANTREL_SUMMARY_FILE=<path>: a JSON summary of the run is written there
//   (relative to the current directory), also by a run that ended before
//   its action (see writeStartFailureSummary).
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/api/json.h"
#include "internal/cli/command.h"
#include "internal/platform/fs.h"
#include "internal/util/error.h"

namespace vantrel::cmd::common {

inline constexpr const char* kStrictEnv = "VANTREL_STRICT";
inline constexpr const char* kSummaryFileEnv = "VANTREL_SUMMARY_FILE";
// What stands in for a secret in summaries and in the strict Error line.
inline constexpr std::string_view kSecretMask = "***";

// Whether VANTREL_STRICT is switched on (logger::switchSetting: a value
// that is no switch word gets a Warn line and leaves it off).
bool strictMode();
// The value of VANTREL_SUMMARY_FILE, when set and not empty.
std::optional<std::string> summaryFilePath();

// `text` with the configured token and app token (as typed and as encoded
// for a URL) replaced by "***" where they stand as a whole: not where an
// ASCII letter or digit goes on beside a letter or digit at the secret's
// edge, so a short secret ("a", "2026") does not eat into words and numbers.
// For texts that came from the network or from curl; never for keys, paths
// the user gave, numbers or hashes.
std::string maskSecrets(std::string text);
// The same as a JSON value: null for an empty text.
api::json::Value maskedOrNull(const std::string& text);

// When and how long: taken at the start of a run.
struct RunClock {
    std::time_t startedAt = std::time(nullptr);
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// The members every summary begins with: "command", "version", "startTime"
// (local time, RFC 3339) and "durationMs".
api::json::Value summaryHead(std::string_view command, const RunClock& clock);

// Writes `summary`, pretty-printed, with invalid UTF-8 shown as U+FFFD, to
// `path`. Nothing there, or a regular file, is replaced through a temporary
// file and a rename, so a reader never sees half of it. Anything else (a
// symbolic link, a device, a FIFO) is opened as it stands, the system
// following a link, never created, truncated or renamed over, and written
// to at its end (a regular file behind a link keeps its contents, as with a
// shell's ">>"). `keep` is a file the run must not overwrite (its bundle):
// a path that is that file is refused. A failure is logged at Error
// ("fail to write summary file:").
util::Status writeSummary(const std::string& path, const api::json::Value& summary,
                          const std::optional<platform::FileStat>& keep = std::nullopt);

// Ends a run as the switches ask: writes the summary made by `summary` when
// one is wanted (never over `keep`); then, with strict mode on, when
// `failure` is not empty or the summary could not be written, logs one
// Error line "run failed (VANTREL_STRICT=1): <what failed>" and marks the
// command failed (exit status 1, no error line). Secrets in `failure` are
// the caller's to mask (only the reasons in it, not the paths).
void finishRun(cli::Command& cmd, const std::function<api::json::Value()>& summary, std::string failure,
               const std::optional<platform::FileStat>& keep = std::nullopt);

// For a run that ended before its action (a failed check, an incomplete
// configuration): writes the summary made by `summary` when one is wanted,
// so that no earlier run's summary is left to speak for this one. The run
// already ends with status 1; strict mode adds nothing.
void writeStartFailureSummary(const std::function<api::json::Value()>& summary);

}  // namespace vantrel::cmd::common
