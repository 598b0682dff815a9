#include "internal/platform/unicode.h"

#include <utf8proc.h>

namespace vantrel::platform {

std::string lowerText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                                    static_cast<utf8proc_ssize_t>(s.size()), &cp);
        if (n <= 0) {
            out += s.front();
            s.remove_prefix(1);
            continue;
        }
        utf8proc_uint8_t buf[4];
        const utf8proc_ssize_t w = utf8proc_encode_char(utf8proc_tolower(cp), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(w));
        s.remove_prefix(static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace vantrel::platform
