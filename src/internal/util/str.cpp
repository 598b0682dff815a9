/*
 * Searches, compares and trims text byte by byte, without using the locale. Case folding relies on
 * the single-character AsciiLower, and TrimSpace on two helpers that measure the white space at
 * either end.
 */
#include "internal/util/str.h"

namespace vantrel::util {

std::ptrdiff_t StringIndex(std::string_view s, std::string_view sub, std::size_t start) {
    // A start equal to s.size() passes: an empty sub is then found there, anything else gives -1.
    if (start > s.size()) return -1;
    std::size_t i = s.find(sub, start);
    return i == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(i);
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The non-ASCII white space in UTF-8; none is a prefix or suffix of another.
constexpr std::string_view kWideSpaces[] = {
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
};

// Returns the length in bytes of one leading white space character, 0 for none: 1 for a space, 3
// for U+3000.
std::size_t spaceAtFront(std::string_view s) {
    if (s.empty()) return 0;
    if (isAsciiSpace(s.front())) return 1;
    for (std::string_view w : kWideSpaces) {
        if (s.starts_with(w)) return w.size();
    }
    return 0;
}

std::size_t spaceAtBack(std::string_view s) {
    if (s.empty()) return 0;
    if (isAsciiSpace(s.back())) return 1;
    for (std::string_view w : kWideSpaces) {
        if (s.ends_with(w)) return w.size();
    }
    return 0;
}

}  // namespace

// Each round removes one whole character, so ASCII and wide spaces may be mixed. The result points
// into the caller's text and must not outlive it.
std::string_view TrimSpace(std::string_view s) {
    while (std::size_t n = spaceAtFront(s)) s.remove_prefix(n);
    while (std::size_t n = spaceAtBack(s)) s.remove_suffix(n);
    return s;
}

}  // namespace vantrel::util
