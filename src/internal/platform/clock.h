// Calendar times of the system clock, in UTC and in the local time zone.
#pragma once

#include <ctime>

namespace vantrel::platform {

// Broken-down UTC time of `t`; false when it can't be represented.
bool utcTime(std::time_t t, std::tm& out);

// Broken-down local time of `t` and, when `utcOffset` is given, the local
// zone's distance from UTC at that moment in seconds (east positive); false
// when it can't be represented.
bool localTime(std::time_t t, std::tm& out, long* utcOffset = nullptr);

}  // namespace vantrel::platform
