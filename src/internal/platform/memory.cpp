/*
 * Turns the text of control-group files into a limit or a group path, working on the given text
 * alone and reading no files. Malformed input gives nullopt rather than an error. cgroupPath
 * returns a view into the caller's text, which must outlive it.
 */
#include "internal/platform/memory.h"

#include <charconv>

namespace vantrel::platform {
namespace {

std::string_view trimmed(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n";
    const size_t first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::optional<uint64_t> parseCgroupLimit(std::string_view text) {
    const std::string_view t = trimmed(text);
    if (t == "max") return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // from_chars stops at the first non-digit, so "12kB" parses as 12 but leaves end short of the
    // text's end and is refused. A value above 2^64-1 sets ec.
    if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return std::nullopt;
    return value;
}

std::optional<std::string_view> cgroupPath(std::string_view procSelfCgroup, std::string_view controller) {
    while (!procSelfCgroup.empty()) {
        const size_t eol = procSelfCgroup.find('\n');
        std::string_view line = procSelfCgroup.substr(0, eol);
        // Advances before any continue below, so a malformed line is skipped. Without the npos
        // test, eol + 1 would wrap to 0 and the last line would repeat forever.
        procSelfCgroup = eol == std::string_view::npos ? std::string_view() : procSelfCgroup.substr(eol + 1);
        // "<hierarchy id>:<controllers, comma separated>:<path>"
        const size_t first = line.find(':');
        if (first == std::string_view::npos) continue;
        const size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (controller.empty()) {
            if (id == "0" && controllers.empty()) return path;
            continue;
        }
        while (!controllers.empty()) {
            const size_t comma = controllers.find(',');
            // Compares whole names: "cpu" does not match "cpuset,cpu" until the second round.
            if (controllers.substr(0, comma) == controller) return path;
            controllers = comma == std::string_view::npos ? std::string_view() : controllers.substr(comma + 1);
        }
    }
    return std::nullopt;
}

}  // namespace vantrel::platform
