#include "cmd/common/run_report.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "cmd/common/common.h"

#include "internal/api/api.h"
#include "internal/config/config.h"
#include "internal/logger/logger.h"
#include "internal/platform/atomic_file.h"
#include "internal/platform/platform.h"

namespace vantrel::cmd::common {
namespace {

// Owner read and write: a summary names paths and service answers.
constexpr unsigned kSummaryFileMode = 0600;
constexpr int kSummaryIndent = 2;

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

void maskTree(api::json::Value& v) {
    if (v.is_string()) {
        v = maskSecrets(v.get<std::string>());
    } else if (v.is_array()) {
        for (auto& item : v) maskTree(item);
    } else if (v.is_object()) {
        api::json::Value masked = api::json::Value::object();
        for (auto it = v.begin(); it != v.end(); ++it) {
            maskTree(it.value());
            masked[maskSecrets(it.key())] = std::move(it.value());
        }
        v = std::move(masked);
    }
}

}  // namespace

bool strictMode() {
    const auto v = platform::getEnv(kStrictEnv);
    return v && *v == "1";
}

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
    for (const std::string& s : secrets) replaceAll(text, s, kSecretMask);
    return text;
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

util::Status writeSummary(const std::string& path, api::json::Value summary) {
    maskTree(summary);
    std::string text = summary.dump(kSummaryIndent, ' ', false, api::json::Value::error_handler_t::replace);
    text += '\n';
    if (auto st = platform::replaceFileContents(path, text, kSummaryFileMode); !st) {
        logger::Error("fail to write summary file:", path, ", error:", st.error());
        return st;
    }
    return {};
}

void finishRun(cli::Command& cmd, const std::function<api::json::Value()>& summary, std::string failure) {
    bool summaryFailed = false;
    if (const auto path = summaryFilePath()) summaryFailed = !writeSummary(*path, summary());
    if (!strictMode()) return;
    if (summaryFailed) failure += std::string(failure.empty() ? "" : "; ") + "the summary file was not written";
    if (failure.empty()) return;
    logger::Error("run failed (", kStrictEnv, "=1): ", maskSecrets(failure));
    cmd.failureReported = true;
}

}  // namespace vantrel::cmd::common
