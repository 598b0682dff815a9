#include "test_support/log_capture.h"

#include <algorithm>

namespace test_support {
namespace {

constexpr std::string_view kProgramTag = "[vantrel-cli] ";

// "TAG [vantrel-cli] message\n" -> "TAG message".
std::string tagAndMessage(std::string_view line) {
    std::string out(line.substr(0, line.find(' ')));
    std::string_view msg = line.substr(std::min(line.size(), out.size() + 1));
    if (msg.starts_with(kProgramTag)) msg.remove_prefix(kProgramTag.size());
    if (!msg.empty() && msg.back() == '\n') msg.remove_suffix(1);
    return out.append(" ").append(msg);
}

}  // namespace

LogCapture::LogCapture(vantrel::logger::Level level) {
    vantrel::logger::testing::capture(level, false, [this](std::string_view line) {
        // "<time> TAG [vantrel-cli] message\n"
        std::string kept(line.substr(line.find(' ') + 1));
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(kept));
    });
}

LogCapture::~LogCapture() { vantrel::logger::testing::reset(); }

std::vector<std::string> LogCapture::withoutTime() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> LogCapture::all() const {
    std::vector<std::string> out;
    for (const std::string& l : withoutTime()) out.push_back(tagAndMessage(l));
    return out;
}

std::vector<std::string> LogCapture::starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (std::string& l : all()) {
        if (l.starts_with(prefix)) out.push_back(std::move(l));
    }
    return out;
}

bool LogCapture::has(std::string_view line) const {
    const auto lines = all();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace test_support
