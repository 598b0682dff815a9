#include "internal/logger/switch_setting.h"

#include <array>
#include <string>

#include "internal/logger/logger.h"
#include "internal/platform/platform.h"
#include "internal/platform/unicode.h"

namespace vantrel::logger {
namespace {

constexpr std::array<std::string_view, 4> kOnWords = {"1", "true", "yes", "on"};
constexpr std::array<std::string_view, 5> kOffWords = {"", "0", "false", "no", "off"};

}  // namespace

std::optional<bool> parseSwitch(std::string_view text) {
    const std::string word = platform::lowerText(text);
    for (std::string_view on : kOnWords) {
        if (word == on) return true;
    }
    for (std::string_view off : kOffWords) {
        if (word == off) return false;
    }
    return std::nullopt;
}

bool switchSetting(const char* variable, bool unset) {
    const auto value = platform::getEnv(variable);
    if (!value) return unset;
    if (const auto on = parseSwitch(*value)) return *on;
    Warn("switch setting ignored: ", variable, "=\"", *value,
         "\" is none of 1, true, yes, on, 0, false, no, off (any case) or empty");
    return unset;
}

}  // namespace vantrel::logger
