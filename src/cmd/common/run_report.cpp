#include "cmd/common/run_report.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "cmd/common/common.h"

#include "internal/api/api.h"
#include "internal/config/config.h"
#include "internal/logger/logger.h"
#include "internal/logger/switch_setting.h"
#include "internal/platform/atomic_file.h"
#include "internal/platform/fd.h"
#include "internal/platform/platform.h"

namespace vantrel::cmd::common {
namespace {

// Owner read and write: a summary names paths and service answers.
constexpr unsigned kSummaryFileMode = 0600;
constexpr int kSummaryIndent = 2;

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Replaces each occurrence of `secret` that stands as a whole: where the
// secret begins (ends) with a letter or digit, the byte before (after) it
// must not be one.
void maskWhole(std::string& text, std::string_view secret) {
    if (secret.empty()) return;
    const bool wordStart = isLetterOrDigit(secret.front());
    const bool wordEnd = isLetterOrDigit(secret.back());
    size_t at = text.find(secret);
    while (at != std::string::npos) {
        const size_t end = at + secret.size();
        const bool joinedBefore = wordStart && at > 0 && isLetterOrDigit(text[at - 1]);
        const bool joinedAfter = wordEnd && end < text.size() && isLetterOrDigit(text[end]);
        if (joinedBefore || joinedAfter) {
            at = text.find(secret, at + 1);
            continue;
        }
        text.replace(at, secret.size(), kSecretMask);
        at = text.find(secret, at + kSecretMask.size());
    }
}

util::Status refuseOverwrite(const std::string& path) {
    return util::fail(path + " is the bundle of this run, which the summary must not overwrite");
}

// Writes `text` to what stands at `path` as writeSummary describes.
util::Status putSummary(const std::string& path, std::string_view text, const std::optional<platform::FileStat>& keep) {
    const auto here = platform::statPathNoFollow(path);
    // Nothing there (or nothing that can be looked at: the replacement says
    // why), a regular file or a folder: what a plain path always got.
    if (!here || here->isRegular() || here->isDir()) {
        if (here && keep && platform::sameFile(*here, *keep)) return refuseOverwrite(path);
        return platform::replaceFileContents(path, text, kSummaryFileMode);
    }
    auto opened = platform::openFile(path, platform::OpenMode::AppendExisting);
    if (!opened) return std::unexpected(opened.error());
    const auto target = platform::statFd(opened->get());
    if (!target) return util::sysFail("open", path, target.error().sysErrno);
    if (keep && platform::sameFile(*target, *keep)) return refuseOverwrite(path);
    if (const int err = platform::writeAll(opened->get(), text); err != 0) return util::sysFail("write", path, err);
    if (auto closed = opened->close(); !closed) return util::sysFail("close", path, closed.error().sysErrno);
    return {};
}

}  // namespace

bool strictMode() { return logger::switchSetting(kStrictEnv, false); }

std::optional<std::string> summaryFilePath() {
    auto v = platform::getEnv(kSummaryFileEnv);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

std::string maskSecrets(std::string text) {
    if (!config::CurrentConfig) return text;
    const config::Config& cfg = *config::CurrentConfig;
    // The longer secret first, so a token inside the other is masked whole.
    std::vector<std::string> secrets = {cfg.Auth.Token, cfg.Base.AppToken, api::EscapeUnreserved(cfg.Auth.Token),
                                        api::EscapeUnreserved(cfg.Base.AppToken)};
    std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const std::string& s : secrets) maskWhole(text, s);
    return text;
}

api::json::Value maskedOrNull(const std::string& text) {
    if (text.empty()) return nullptr;
    return maskSecrets(text);
}

api::json::Value summaryHead(std::string_view command, const RunClock& clock) {
    const auto elapsed = std::chrono::steady_clock::now() - clock.started;
    api::json::Value v = api::json::Value::object();
    v["command"] = std::string(command);
    v["version"] = Version;
    v["startTime"] = logger::rfc3339Local(clock.startedAt);
    v["durationMs"] = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return v;
}

util::Status writeSummary(const std::string& path, const api::json::Value& summary,
                          const std::optional<platform::FileStat>& keep) {
    std::string text = summary.dump(kSummaryIndent, ' ', false, api::json::Value::error_handler_t::replace);
    text += '\n';
    if (auto st = putSummary(path, text, keep); !st) {
        logger::Error("fail to write summary file:", path, ", error:", st.error());
        return st;
    }
    return {};
}

void finishRun(cli::Command& cmd, const std::function<api::json::Value()>& summary, std::string failure,
               const std::optional<platform::FileStat>& keep) {
    bool summaryFailed = false;
    if (const auto path = summaryFilePath()) summaryFailed = !writeSummary(*path, summary(), keep);
    if (!strictMode()) return;
    if (summaryFailed) failure += std::string(failure.empty() ? "" : "; ") + "the summary file was not written";
    if (failure.empty()) return;
    logger::Error("run failed (", kStrictEnv, "=1): ", failure);
    cmd.failureReported = true;
}

void writeStartFailureSummary(const std::function<api::json::Value()>& summary) {
    if (const auto path = summaryFilePath()) (void)writeSummary(*path, summary());
}

}  // namespace vantrel::cmd::common
