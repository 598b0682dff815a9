/*
 * Turns a decoded JSON5 tree into one line of text by walking it recursively and appending to a
 * single string. Array elements and object members are written in stored order, with keys going
 * through the same escaping as string values, so two texts are equal only if order matches too.
 * The number style is handed down unchanged through every level.
 */
#include "unit/json5/dump.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vantrel::json5 {
namespace {

void dumpString(std::string& out, const std::string& s) {
    out += '"';
    for (char ch : s) {
        // Where char is signed, bytes of a UTF-8 sequence are negative and would pass the c < 0x20
        // test; the cast keeps them raw.
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    out += '"';
}

void dumpNumber(std::string& out, double d, NumberText style) {
    // NaN has many bit patterns, so it is handled before the Bits style to give one comparable
    // text.
    if (std::isnan(d)) {
        out += "NaN";
    } else if (style == NumberText::Bits) {
        char buf[24];
        // For example, 1.0 becomes 3ff0000000000000; leading zeros keep the width at 16 digits.
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(d)));
        out += buf;
    } else if (std::isinf(d)) {
        out += d < 0 ? "-Infinity" : "Infinity";
    } else {
        // Whole numbers below 1e21 in plain digits (1000000, not 1e+06).
        constexpr double kPlainLimit = 1e21;
        char buf[64];
        auto format =
            std::trunc(d) == d && std::fabs(d) < kPlainLimit ? std::chars_format::fixed : std::chars_format::general;
        // Fixed form needs at most 21 digits and a sign here, well within the buffer. Negative
        // zero counts as whole and keeps its sign.
        auto r = std::to_chars(buf, buf + sizeof buf, d, format);
        out.append(buf, r.ptr);
    }
}

void dump(std::string& out, const Value& v, NumberText style) {
    switch (v.kind) {
        case Kind::Null: out += "null"; break;
        case Kind::Bool: out += v.boolean ? "true" : "false"; break;
        case Kind::Number: dumpNumber(out, v.number, style); break;
        case Kind::String: dumpString(out, v.string); break;
        case Kind::Array:
            out += '[';
            for (std::size_t i = 0; i < v.array.size(); ++i) {
                if (i) out += ',';
                dump(out, v.array[i], style);
            }
            out += ']';
            break;
        case Kind::Object:
            out += '{';
            for (std::size_t i = 0; i < v.object.size(); ++i) {
                if (i) out += ',';
                dumpString(out, v.object[i].key);
                out += ':';
                dump(out, v.object[i].value, style);
            }
            out += '}';
            break;
    }
}

}  // namespace

std::string dumpValue(const Value& v, NumberText numbers) {
    std::string out;
    dump(out, v, numbers);
    return out;
}

}  // namespace vantrel::json5
