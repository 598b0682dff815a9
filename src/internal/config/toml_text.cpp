/*
 * Converts between setting values and text: renderConfig lays out the whole file, passing each
 * value through quoteTomlValue, while floatText serves the reading side by giving numbers a
 * textual form. The functions share no state, and each returns a new string.
 */
#include "internal/config/toml_text.h"

#include <charconv>
#include <cmath>

namespace vantrel::config {
namespace {

// A single-quoted TOML string cannot hold a single quote, line breaks or
// control characters other than TAB.
bool needsDoubleQuotes(std::string_view value) {
    // The bytes are taken as unsigned so that UTF-8 bytes from 0x80 up don't turn negative and
    // pass for control characters.
    for (unsigned char c : value) {
        if (c == '\'' || c == 0x7f || (c < 0x20 && c != '\t')) return true;
    }
    return false;
}

void appendKeyLine(std::string& out, std::string_view key, std::string_view value) {
    out.append(key).append(" = ").append(quoteTomlValue(value)).append("\n");
}

}  // namespace

std::string quoteTomlValue(std::string_view value) {
    std::string out;
    // Single-quoted TOML strings have no escapes, so backslashes and double quotes go in as they
    // are. An empty value becomes ''.
    if (!needsDoubleQuotes(value)) {
        out.reserve(value.size() + 2);
        out.append("'").append(value).append("'");
        return out;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.reserve(value.size() + 8);
    out += '"';
    for (unsigned char c : value) {
        switch (c) {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xf];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string renderConfig(const Config& config) {
    std::string out;
    out += "[auth]\n";
    appendKeyLine(out, "token", config.Auth.Token);
    out += "\n[base]\n";
    appendKeyLine(out, "app_name", config.Base.AppName);
    appendKeyLine(out, "app_token", config.Base.AppToken);
    appendKeyLine(out, "beacon", config.Base.Beacon);
    appendKeyLine(out, "product_type", config.Base.ProductType);
    return out;
}

std::string floatText(double value) {
    // NaN and the infinities are handled first to fix their spelling, since to_chars would write
    // "nan" and "inf".
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char buf[400];  // the longest fixed form of a double is ~330 characters
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc{}) return std::to_string(value);
    return std::string(buf, end);
}

}  // namespace vantrel::config
