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

}  // namespace vantrel::util
