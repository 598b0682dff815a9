#include "internal/api/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "internal/platform/unicode.h"
#include "internal/util/str.h"

namespace vantrel::api::json {
namespace {

// The offending byte as it appears in syntax error texts: 'x', '\n', '\x01'.
std::string quoteChar(unsigned char c) {
    switch (c) {
        case '\'': return "'\\''";
        case '\n': return "'\\n'";
        case '\r': return "'\\r'";
        case '\t': return "'\\t'";
        case '\b': return "'\\b'";
        case '\f': return "'\\f'";
        default: break;
    }
    if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
    char buf[8];
    std::snprintf(buf, sizeof buf, "'\\x%02x'", c);
    return buf;
}

// A recursive-descent check of JSON syntax that names the first offending
// byte. Nesting is bounded so hostile input cannot exhaust the stack.
class Validator {
public:
    explicit Validator(std::string_view s) : s_(s) {}

    util::Status run() {
        skipSpace();
        if (auto st = value(0); !st) return st;
        skipSpace();
        if (i_ < s_.size()) return bad("after top-level value");
        return {};
    }

private:
    static constexpr int kMaxDepth = 1000;         // far beyond any answer of the service
    static constexpr size_t kMaxShownNumber = 40;  // leading characters of a number shown in an error
    std::string_view s_;
    size_t i_ = 0;

    util::Status eof() const { return util::fail("unexpected end of JSON input"); }
    util::Status bad(std::string_view where) const {
        return util::fail("invalid character " + quoteChar(static_cast<unsigned char>(s_[i_])) + " " +
                          std::string(where));
    }
    void skipSpace() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    bool digit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }

    util::Status value(int depth) {
        if (i_ >= s_.size()) return eof();
        if (depth > kMaxDepth) return util::fail("exceeded max depth");
        char c = s_[i_];
        switch (c) {
            case '{': return object(depth + 1);
            case '[': return array(depth + 1);
            case '"': return string();
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number();
                return bad("looking for beginning of value");
        }
    }

    util::Status object(int depth) {
        ++i_;  // '{'
        skipSpace();
        if (i_ >= s_.size()) return eof();
        if (s_[i_] == '}') {
            ++i_;
            return {};
        }
        for (;;) {
            if (i_ >= s_.size()) return eof();
            if (s_[i_] != '"') return bad("looking for beginning of object key string");
            if (auto st = string(); !st) return st;
            skipSpace();
            if (i_ >= s_.size()) return eof();
            if (s_[i_] != ':') return bad("after object key");
            ++i_;
            skipSpace();
            if (auto st = value(depth); !st) return st;
            skipSpace();
            if (i_ >= s_.size()) return eof();
            if (s_[i_] == '}') {
                ++i_;
                return {};
            }
            if (s_[i_] != ',') return bad("after object key:value pair");
            ++i_;
            skipSpace();
        }
    }

    util::Status array(int depth) {
        ++i_;  // '['
        skipSpace();
        if (i_ >= s_.size()) return eof();
        if (s_[i_] == ']') {
            ++i_;
            return {};
        }
        for (;;) {
            if (auto st = value(depth); !st) return st;
            skipSpace();
            if (i_ >= s_.size()) return eof();
            if (s_[i_] == ']') {
                ++i_;
                return {};
            }
            if (s_[i_] != ',') return bad("after array element");
            ++i_;
            skipSpace();
        }
    }

    util::Status string() {
        ++i_;  // opening quote
        for (;;) {
            if (i_ >= s_.size()) return eof();
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return {};
            }
            if (c < 0x20) return bad("in string literal");
            if (c != '\\') {
                ++i_;
                continue;
            }
            ++i_;
            if (i_ >= s_.size()) return eof();
            char e = s_[i_];
            if (e == 'u') {
                ++i_;
                for (int k = 0; k < 4; ++k, ++i_) {
                    if (i_ >= s_.size()) return eof();
                    if (!std::isxdigit(static_cast<unsigned char>(s_[i_])))
                        return bad("in \\u hexadecimal character escape");
                }
                continue;
            }
            if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
                return bad("in string escape code");
            ++i_;
        }
    }

    util::Status number() {
        const size_t start = i_;
        if (auto st = numberSyntax(); !st) return st;
        // A number too large for a double can't be held; say so rather than
        // let the parser's refusal pass for another fault.
        const std::string literal(s_.substr(start, i_ - start));
        if (!std::isfinite(std::strtod(literal.c_str(), nullptr))) {
            const bool cut = literal.size() > kMaxShownNumber;
            return util::fail("number " + literal.substr(0, kMaxShownNumber) + (cut ? "..." : "") + " is out of range");
        }
        return {};
    }

    util::Status numberSyntax() {
        if (s_[i_] == '-') {
            ++i_;
            if (i_ >= s_.size()) return eof();
            if (!digit()) return bad("in numeric literal");
        }
        if (s_[i_] == '0') {
            ++i_;
        } else {
            while (digit()) ++i_;
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (i_ >= s_.size()) return eof();
            if (!digit()) return bad("after decimal point in numeric literal");
            while (digit()) ++i_;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (i_ >= s_.size()) return eof();
            if (!digit()) return bad("in exponent of numeric literal");
            while (digit()) ++i_;
        }
        return {};
    }

    util::Status literal(std::string_view word) {
        for (size_t k = 0; k < word.size(); ++k, ++i_) {
            if (i_ >= s_.size()) return eof();
            if (s_[i_] != word[k]) return bad("in literal " + std::string(word) + " (expecting '" + word[k] + "')");
        }
        return {};
    }
};

const char* kindName(const Value& v) {
    switch (v.type()) {
        case Value::value_t::object: return "object";
        case Value::value_t::array: return "array";
        case Value::value_t::string: return "string";
        case Value::value_t::boolean: return "bool";
        case Value::value_t::null: return "null";
        default: return "number";
    }
}

}  // namespace

util::Status TypeError(const std::string& path, std::string_view want, const Value& got) {
    std::string where = path.empty() ? std::string("answer") : "\"" + path + "\"";
    return util::fail("cannot decode " + where + ": expected " + std::string(want) + ", got " + kindName(got));
}

util::Result<Value> Parse(std::string_view text) {
    if (auto st = Validator(text).run(); !st) return std::unexpected(st.error());
    Value v = Value::parse(platform::toValidUtf8(text), nullptr, /*allow_exceptions=*/false);
    // The syntax was checked above; what the parser can still refuse are
    // escapes of unpaired UTF-16 surrogates.
    if (v.is_discarded()) return util::fail("invalid \\u escape in string literal");
    return v;
}

std::string Quote(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '<':
                case '>':
                case '&':
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                    break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out += kHex[c >> 4];
                        out += kHex[c & 0xF];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        const size_t n = platform::validUtf8Length(s.substr(i));
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        std::string_view seq = s.substr(i, n);
        if (seq == "\xE2\x80\xA8") {
            out += "\\u2028";
        } else if (seq == "\xE2\x80\xA9") {
            out += "\\u2029";
        } else {
            out += seq;
        }
        i += n;
    }
    out += '"';
    return out;
}

std::string joinPath(const std::string& path, std::string_view key) {
    if (path.empty()) return std::string(key);
    return path + "." + std::string(key);
}

util::Status DecodeObject(const Value& value, const std::string& path, std::initializer_list<Field> fields) {
    if (value.is_null()) return {};
    if (!value.is_object()) return TypeError(path, "an object", value);
    util::Status first;
    for (const auto& [key, member] : value.items()) {
        const Field* match = nullptr;
        for (const Field& f : fields) {
            if (f.key == key) {
                match = &f;
                break;
            }
        }
        if (!match) {
            for (const Field& f : fields) {
                if (util::EqualFoldAscii(f.key, key)) {
                    match = &f;
                    break;
                }
            }
        }
        if (!match) continue;
        auto st = match->decode(member, joinPath(path, match->key));
        if (!st && first) first = st;
    }
    return first;
}

util::Status DecodeString(const Value& value, const std::string& path, std::string& out) {
    if (value.is_null()) return {};
    if (!value.is_string()) return TypeError(path, "a string", value);
    out = value.get<std::string>();
    return {};
}

util::Status DecodeInt32(const Value& value, const std::string& path, int32_t& out) {
    if (value.is_null()) return {};
    if (!value.is_number()) return TypeError(path, "a number", value);
    constexpr auto lo = std::numeric_limits<int32_t>::min();
    constexpr auto hi = std::numeric_limits<int32_t>::max();
    if (value.is_number_unsigned()) {
        auto u = value.get<uint64_t>();
        if (u <= static_cast<uint64_t>(hi)) {
            out = static_cast<int32_t>(u);
            return {};
        }
    } else if (value.is_number_integer()) {
        auto v = value.get<int64_t>();
        if (v >= lo && v <= hi) {
            out = static_cast<int32_t>(v);
            return {};
        }
    }
    return util::fail("cannot decode \"" + path + "\": number " + value.dump() + " is not a 32-bit integer");
}

}  // namespace vantrel::api::json
