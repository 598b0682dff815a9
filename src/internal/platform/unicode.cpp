#include "internal/platform/unicode.h"

#include <utf8proc.h>

namespace vantrel::platform {

std::size_t validUtf8Length(std::string_view s, char32_t* cp) {
    if (s.empty()) return 0;
    utf8proc_int32_t decoded = 0;
    // A full decoder: overlong forms, surrogates, code points past U+10FFFF
    // and cut sequences are all invalid.
    const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                                static_cast<utf8proc_ssize_t>(s.size()), &decoded);
    if (n <= 0) return 0;
    if (cp != nullptr) *cp = static_cast<char32_t>(decoded);
    return static_cast<std::size_t>(n);
}

bool isValidUtf8(std::string_view s) {
    while (!s.empty()) {
        const std::size_t n = validUtf8Length(s);
        if (n == 0) return false;
        s.remove_prefix(n);
    }
    return true;
}

std::string toValidUtf8(std::string_view s) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        // One byte at a time: the next may start a valid character.
        const std::size_t n = validUtf8Length(s);
        if (n == 0) {
            out += kReplacement;
            s.remove_prefix(1);
        } else {
            out.append(s.substr(0, n));
            s.remove_prefix(n);
        }
    }
    return out;
}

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

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHexByte(std::string& out, unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

void appendCodePoint(std::string& out, utf8proc_int32_t cp) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

// C0 controls but TAB, and DEL.
bool isC0Control(utf8proc_int32_t cp) { return (cp < 0x20 && cp != '\t') || cp == 0x7F; }
// C1 controls: CSI, OSC, ST and the others to a terminal in 8-bit mode.
bool isC1Control(utf8proc_int32_t cp) { return cp >= 0x80 && cp <= 0x9F; }
// Embeddings, overrides and isolates: they reorder the text around them, so
// a name could read as another (U+202E shows "exe.txt" as "txt.exe").
bool isBidiControl(utf8proc_int32_t cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069); }

}  // namespace

std::string escapeControl(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        utf8proc_int32_t cp = 0;
        // A full decoder: overlong forms, surrogates, code points past
        // U+10FFFF and cut sequences are all invalid.
        const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                                    static_cast<utf8proc_ssize_t>(s.size()), &cp);
        if (n <= 0) {
            // One byte at a time: the next may start a valid character.
            appendHexByte(out, static_cast<unsigned char>(s.front()));
            s.remove_prefix(1);
            continue;
        }
        if (isC0Control(cp)) {
            appendHexByte(out, static_cast<unsigned char>(cp));
        } else if (isC1Control(cp) || isBidiControl(cp)) {
            appendCodePoint(out, cp);
        } else {
            out.append(s.data(), static_cast<std::size_t>(n));
        }
        s.remove_prefix(static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace vantrel::platform
