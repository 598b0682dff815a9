#include "internal/upload/report.h"

#include "internal/logger/status_line.h"

namespace vantrel::upload {

std::string collectingStatus(const harmonyosnext::CollectCounts& c) {
    return "collecting: " + std::to_string(c.modules) + " modules found, " + std::to_string(c.filesCollected) +
           " files collected, symbol jobs " + std::to_string(c.symbolJobsDone) + "/" +
           std::to_string(c.symbolJobsQueued);
}

std::string zippingStatus(uint64_t written) {
    return "zipping: " + logger::humanBytes(static_cast<int64_t>(written)) + " written";
}

std::string sendingStatus(int64_t sent, int64_t total, int64_t elapsedMs) {
    if (sent > total) sent = total;
    std::string text = "uploading: " + logger::humanBytes(sent) + " / " + logger::humanBytes(total);
    // A rate needs a moment of history to mean anything.
    constexpr int64_t kMinElapsedMs = 500;
    if (elapsedMs >= kMinElapsedMs && sent > 0) {
        const double perSecond = static_cast<double>(sent) * 1000.0 / static_cast<double>(elapsedMs);
        text += ", " + logger::humanBytes(static_cast<int64_t>(perSecond)) + "/s";
        const auto left = static_cast<int64_t>(static_cast<double>(total - sent) / perSecond);
        text += ", " + logger::humanDuration(left) + " left";
    }
    return text;
}

}  // namespace vantrel::upload
