#include "internal/upload/harmonyosnext/glob.h"

namespace vantrel::harmonyosnext {

bool globMatch(std::string_view pattern, std::string_view name) {
    if (name.find('/') != std::string_view::npos) return false;
    // The pieces between stars, in order. The first must start the name and
    // the last end it (unless a star stands there); the others go to their
    // leftmost place after the piece before: a later place could only leave
    // less room for the pieces after it, so no place is ever tried again.
    const size_t firstStar = pattern.find('*');
    if (firstStar == std::string_view::npos) return pattern == name;
    const std::string_view head = pattern.substr(0, firstStar);
    const size_t lastStar = pattern.rfind('*');
    const std::string_view tail = pattern.substr(lastStar + 1);
    if (name.size() < head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return false;
    std::string_view rest = name.substr(head.size(), name.size() - head.size() - tail.size());
    std::string_view middle =
        lastStar > firstStar ? pattern.substr(firstStar + 1, lastStar - firstStar - 1) : std::string_view();
    while (!middle.empty()) {
        const size_t star = middle.find('*');
        const std::string_view piece = middle.substr(0, star);
        middle = star == std::string_view::npos ? std::string_view() : middle.substr(star + 1);
        if (piece.empty()) continue;
        const size_t at = rest.find(piece);
        if (at == std::string_view::npos) return false;
        rest.remove_prefix(at + piece.size());
    }
    return true;
}

}  // namespace vantrel::harmonyosnext
