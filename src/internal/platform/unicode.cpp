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

std::string escapeControl(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    // UTF-8 encodes U+0080 to U+009F as 0xC2 and a byte in this range; 0xC2
    // is never a continuation byte, so a byte scan finds them exactly.
    constexpr unsigned char kC1Lead = 0xC2, kC1First = 0x80, kC1Last = 0x9F, kDel = 0x7F, kSpace = 0x20;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c < kSpace && c != '\t') || c == kDel) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else if (c == kC1Lead && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= kC1First &&
                   static_cast<unsigned char>(s[i + 1]) <= kC1Last) {
            const auto cp = static_cast<unsigned char>(s[++i]);
            out += "\\u00";
            out += kHex[cp >> 4];
            out += kHex[cp & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace vantrel::platform
