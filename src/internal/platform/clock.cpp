#include "internal/platform/clock.h"

namespace vantrel::platform {

bool utcTime(std::time_t t, std::tm& out) {
#ifdef _WIN32
    return ::gmtime_s(&out, &t) == 0;
#else
    return ::gmtime_r(&t, &out) != nullptr;
#endif
}

bool localTime(std::time_t t, std::tm& out, long* utcOffset) {
#ifdef _WIN32
    if (::localtime_s(&out, &t) != 0) return false;
    if (utcOffset != nullptr) {
        // The local fields read as UTC are ahead of `t` by the zone's offset.
        std::tm fields = out;
        const std::time_t asUtc = ::_mkgmtime(&fields);
        *utcOffset = asUtc == static_cast<std::time_t>(-1) ? 0 : static_cast<long>(asUtc - t);
    }
    return true;
#else
    if (::localtime_r(&t, &out) == nullptr) return false;
    if (utcOffset != nullptr) *utcOffset = out.tm_gmtoff;
    return true;
#endif
}

}  // namespace vantrel::platform
