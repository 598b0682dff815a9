#include "internal/util/str.h"

namespace vantrel::util {

std::ptrdiff_t StringIndex(std::string_view s, std::string_view sub, std::size_t start) {
    if (start > s.size()) return -1;
    std::size_t i = s.find(sub, start);
    return i == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(i);
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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

}  // namespace vantrel::util
