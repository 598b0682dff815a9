/*
 * Turns raw text into forms fit for messages and help, and measures how far two texts lie apart.
 * Quoting and trimming walk the text through decode, which yields one code point and its byte
 * length, and the caller advances by that length. Both quoting functions hand valid characters to
 * appendEscaped, which picks between the plain character and an escape; the back-quote forms fall
 * back to quote when the text does not qualify. No state is kept between calls.
 */
#include "internal/cli/text.h"

#include <utf8proc.h>

#include <algorithm>

namespace vantrel::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// One decoded character: the code point and its length in bytes; a length
// of 0 marks an invalid byte.
struct Decoded {
    char32_t cp = 0;
    std::size_t len = 0;
};

Decoded decode(std::string_view s) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                              static_cast<utf8proc_ssize_t>(s.size()), &cp);
    // Callers must test for length 0 and step over one byte themselves or stop; advancing by the
    // returned length would loop forever.
    if (n <= 0) return {0xFFFD, 0};
    return {static_cast<char32_t>(cp), static_cast<std::size_t>(n)};
}

void appendUtf8(std::string& out, char32_t cp) {
    // Four bytes hold the longest UTF-8 sequence utf8proc writes. For a value above 0x10FFFF it
    // reports 0 bytes and nothing is appended.
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Letters, marks, numbers, punctuation, symbols and the ASCII blank.
bool isPrintable(char32_t cp) {
    if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
    return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO;
}

void appendHex(std::string& out, std::uint32_t v, int digits) {
    // Writes the highest digit first: 0x1b with two digits uses shifts 4 and 0 and gives "1b".
    // Bits above the requested digits are dropped.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

void appendEscaped(std::string& out, char32_t r, char quoteChar) {
    // Has to come before the printable test, which would let both characters through bare. Just
    // the quote in use is escaped, so an apostrophe inside double quotes stays plain.
    if (r == static_cast<char32_t>(quoteChar) || r == U'\\') {
        out += '\\';
        appendUtf8(out, r);
        return;
    }
    if (isPrintable(r)) {
        appendUtf8(out, r);
        return;
    }
    switch (r) {
        case U'\a': out += "\\a"; return;
        case U'\b': out += "\\b"; return;
        case U'\f': out += "\\f"; return;
        case U'\n': out += "\\n"; return;
        case U'\r': out += "\\r"; return;
        case U'\t': out += "\\t"; return;
        case U'\v': out += "\\v"; return;
        default: break;
    }
    if (r < U' ' || r == 0x7F) {
        out += "\\x";
        appendHex(out, r, 2);
    } else if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
        out += "\\ufffd";
    } else if (r < 0x10000) {
        out += "\\u";
        appendHex(out, r, 4);
    } else {
        out += "\\U";
        appendHex(out, r, 8);
    }
}

bool canBackquote(std::string_view s) {
    while (!s.empty()) {
        Decoded d = decode(s);
        if (d.len == 0) return false;
        if (d.len > 1) {
            // The byte order mark is invisible, so a text holding it goes to quote, which spells
            // it out. Other multi-byte characters pass, even non-printable ones.
            if (d.cp == 0xFEFF) return false;
        } else if ((d.cp < U' ' && d.cp != U'\t') || d.cp == U'`' || d.cp == 0x7F) {
            return false;
        }
        s.remove_prefix(d.len);
    }
    return true;
}

bool isSpace(char32_t cp) {
    switch (cp) {
        case U'\t':
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\r':
        case U' ':
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

}  // namespace

std::string quote(std::string_view s) {
    std::string out = "\"";
    while (!s.empty()) {
        Decoded d = decode(s);
        // Length 0 tells a broken byte from a genuine U+FFFD, which decodes with length 3 and is
        // printed as itself. The broken byte is shown by value, for instance \xff, and the walk
        // goes on at the next byte.
        if (d.len == 0) {
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(s[0]), 2);
            s.remove_prefix(1);
            continue;
        }
        appendEscaped(out, d.cp, '"');
        s.remove_prefix(d.len);
    }
    out += '"';
    return out;
}

std::string quoteRune(char32_t r) {
    std::string out = "'";
    appendEscaped(out, r, '\'');
    out += '\'';
    return out;
}

std::string backquoteOrQuote(std::string_view s) {
    if (canBackquote(s)) return "`" + std::string(s) + "`";
    return quote(s);
}

std::string backquoteList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ' ';
        out += backquoteOrQuote(items[i]);
    }
    out += ']';
    return out;
}

std::size_t editDistance(std::string_view a, std::string_view b, CaseMatch match) {
    std::string la(a), lb(b);
    if (match == CaseMatch::IgnoreCase) {
        la = lowerText(a);
        lb = lowerText(b);
    }
    // Two rows suffice: prev[j] is the distance between the first i - 1 bytes of `la` and the
    // first j bytes of `lb`. For "get" and "gte" the last row ends in 2, so two swapped letters
    // cost two edits.
    std::vector<std::size_t> prev(lb.size() + 1), cur(lb.size() + 1);
    for (std::size_t j = 0; j <= lb.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= la.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= lb.size(); ++j) {
            if (la[i - 1] == lb[j - 1]) {
                cur[j] = prev[j - 1];
            } else {
                cur[j] = std::min({prev[j], cur[j - 1], prev[j - 1]}) + 1;
            }
        }
        // The finished row moves to `prev`, which is why the result is read there. With an empty
        // `la` the loop does not run and the starting row gives the length of `lb`.
        std::swap(prev, cur);
    }
    return prev[lb.size()];
}

std::string trimTrailingSpace(std::string_view s) {
    // Walk forwards so multi-byte spaces are recognised; remember where the
    // last non-space character ended.
    std::size_t keep = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        Decoded d = decode(s.substr(pos));
        std::size_t len = d.len == 0 ? 1 : d.len;
        // An invalid byte counts as text, so trimming stops behind it. If there is nothing but
        // white space, `keep` stays 0 and the result is empty.
        if (d.len == 0 || !isSpace(d.cp)) keep = pos + len;
        pos += len;
    }
    return std::string(s.substr(0, keep));
}

}  // namespace vantrel::cli
