#include "internal/json5/json5.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "internal/json5/unicode.h"

// One forward pass over the bytes. Containers are tracked on an explicit stack
// rather than by recursion, so the depth limit is the only bound on nesting and
// a hostile document cannot exhaust the call stack. Line and column are not
// tracked while reading: the failure keeps a byte offset, and the position is
// counted once, from the start, when a failure is reported.
namespace vantrel::json5 {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kHighSurrogateLast = 0xDBFF;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kLowSurrogateLast = 0xDFFF;
constexpr char32_t kSurrogateBase = 0x10000;
constexpr unsigned kSurrogateShift = 10;
constexpr std::size_t kHexEscapeDigits = 2;      // \xHH
constexpr std::size_t kUnicodeEscapeDigits = 4;  // \uHHHH
constexpr unsigned kHexDigitBits = 4;
// Hexadecimal digits that fit a 64-bit mantissa exactly.
constexpr std::size_t kHexMantissaDigits = 16;
// Digits beyond the mantissa only scale the value; past this many the result
// is infinite anyway (16 + 256 digits is more than 2^1024).
constexpr std::size_t kHexScaleDigitsCap = 256;
// Decimal exponents are read saturating here: far beyond any double.
constexpr long long kExponentCap = 1'000'000'000;

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Failure {
    std::string message;
    std::size_t offset = 0;
};

class Reader {
public:
    explicit Reader(std::string_view text)
        : begin_(reinterpret_cast<const unsigned char*>(text.data())), p_(begin_), end_(begin_ + text.size()) {}

    bool document(Value& root);
    const Failure& failure() const { return failure_; }

private:
    bool fail(std::string message, const unsigned char* at) {
        failure_.message = std::move(message);
        failure_.offset = static_cast<std::size_t>(at - begin_);
        return false;
    }
    // The character at p_ (or the end of input) is not allowed here.
    bool unexpected(std::string_view context);
    bool invalidUtf8(const unsigned char* at) { return fail("invalid UTF-8 byte " + hexByte(*at), at); }

    bool skipSpace();
    bool skipLineComment();
    bool skipBlockComment();
    bool value(Value& out);
    bool literal(std::string_view word);
    bool number(Value& out);
    bool hexNumber(bool negative, Value& out);
    bool decimalNumber(bool negative, Value& out);
    bool string(std::string& out);
    bool escape(const unsigned char* stringStart, std::string& out);
    bool hexDigits(std::size_t count, std::string_view escapeName, std::uint32_t& out);
    bool key(std::string& out);
    bool identifier(std::string& out);

    const unsigned char* begin_;
    const unsigned char* p_;
    const unsigned char* end_;
    Failure failure_;
};

bool Reader::unexpected(std::string_view context) {
    if (p_ == end_) return fail("unexpected end of input " + std::string(context), p_);
    auto d = decodeUtf8(p_, end_);
    if (d.length == 0) return invalidUtf8(p_);
    return fail("invalid character " + describeCharacter(d.cp) + " " + std::string(context), p_);
}

bool Reader::skipSpace() {
    while (p_ < end_) {
        unsigned char c = *p_;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            ++p_;
            continue;
        }
        if (c == '/') {
            if (end_ - p_ >= 2 && p_[1] == '/') {
                if (!skipLineComment()) return false;
                continue;
            }
            if (end_ - p_ >= 2 && p_[1] == '*') {
                if (!skipBlockComment()) return false;
                continue;
            }
            return true;  // a lone '/' is the caller's unexpected character
        }
        if (c < kFirstNonAscii) return true;
        auto d = decodeUtf8(p_, end_);
        if (d.length == 0) return invalidUtf8(p_);
        if (!isSpaceCharacter(d.cp)) return true;
        p_ += d.length;
    }
    return true;
}

// From "//" up to (not including) the line break or the end of input.
bool Reader::skipLineComment() {
    p_ += 2;
    while (p_ < end_) {
        unsigned char c = *p_;
        if (c == '\n' || c == '\r') return true;
        if (c < kFirstNonAscii) {
            ++p_;
            continue;
        }
        auto d = decodeUtf8(p_, end_);
        if (d.length == 0) return invalidUtf8(p_);
        if (isLineBreakCharacter(d.cp)) return true;
        p_ += d.length;
    }
    return true;
}

bool Reader::skipBlockComment() {
    const unsigned char* start = p_;
    p_ += 2;
    while (p_ < end_) {
        unsigned char c = *p_;
        if (c == '*' && end_ - p_ >= 2 && p_[1] == '/') {
            p_ += 2;
            return true;
        }
        if (c < kFirstNonAscii) {
            ++p_;
            continue;
        }
        auto d = decodeUtf8(p_, end_);
        if (d.length == 0) return invalidUtf8(p_);
        p_ += d.length;
    }
    return fail("unterminated block comment", start);
}

bool Reader::document(Value& root) {
    // Values under construction, in document order: each open container is
    // followed by its finished elements, and the last entry is the slot being
    // read. A container that closes takes its elements over in one exactly
    // sized move, so no container grows element by element (that growth,
    // not the reading, dominated the time on large documents).
    struct OpenContainer {
        std::size_t index;     // of the container in `building`
        std::size_t firstKey;  // of its members' keys in `keys` (objects)
    };
    std::vector<Value> building;
    std::vector<std::string> keys;  // of the elements of open objects
    std::vector<OpenContainer> open;

    auto closeInnermost = [&] {
        const OpenContainer c = open.back();
        open.pop_back();
        const std::size_t first = c.index + 1;
        Value& container = building[c.index];
        if (container.kind == Kind::Array) {
            container.array.reserve(building.size() - first);
            for (std::size_t i = first; i < building.size(); ++i) container.array.push_back(std::move(building[i]));
        } else {
            container.object.reserve(building.size() - first);
            for (std::size_t i = first; i < building.size(); ++i) {
                container.object.push_back(Member{std::move(keys[c.firstKey + (i - first)]), std::move(building[i])});
            }
            keys.resize(c.firstKey);
        }
        building.erase(building.begin() + static_cast<std::ptrdiff_t>(first), building.end());
    };
    // The slot of the next element of the innermost container, its key read
    // first for an object.
    auto nextElement = [&](bool isArray) {
        if (!isArray) {
            keys.emplace_back();
            if (!key(keys.back())) return false;
        }
        building.emplace_back();
        return true;
    };

    building.emplace_back();  // the document's value
    for (;;) {
        // Read one value into the last slot; a container opens and waits for
        // its first element, or closes at once when empty.
        if (!skipSpace()) return false;
        bool complete = true;
        if (p_ < end_ && (*p_ == '[' || *p_ == '{')) {
            if (open.size() >= kMaxDepth) {
                return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels", p_);
            }
            bool isArray = *p_ == '[';
            building.back().kind = isArray ? Kind::Array : Kind::Object;
            ++p_;
            open.push_back({building.size() - 1, keys.size()});
            if (!skipSpace()) return false;
            if (p_ < end_ && *p_ == (isArray ? ']' : '}')) {
                ++p_;
                closeInnermost();
            } else {
                if (!nextElement(isArray)) return false;
                complete = false;
            }
        } else if (!value(building.back())) {
            return false;
        }
        if (!complete) continue;

        // A value is complete: close every container that ends here and find
        // the slot of the next element, or finish the document.
        for (;;) {
            if (!skipSpace()) return false;
            if (open.empty()) {
                if (p_ != end_) return unexpected("after top-level value");
                root = std::move(building.front());
                return true;
            }
            bool isArray = building[open.back().index].kind == Kind::Array;
            char close = isArray ? ']' : '}';
            if (p_ < end_ && *p_ == close) {
                ++p_;
                closeInnermost();
                continue;
            }
            if (p_ == end_ || *p_ != ',') {
                return unexpected(isArray ? "after array element" : "after object key:value pair");
            }
            ++p_;
            if (!skipSpace()) return false;
            if (p_ < end_ && *p_ == close) {  // trailing comma
                ++p_;
                closeInnermost();
                continue;
            }
            if (!nextElement(isArray)) return false;
            break;
        }
    }
}

// A scalar value at p_ (white space already skipped).
bool Reader::value(Value& out) {
    if (p_ == end_) return unexpected("looking for beginning of value");
    switch (*p_) {
        case '"':
        case '\'': out.kind = Kind::String; return string(out.string);
        case 't':
            out.kind = Kind::Bool;
            out.boolean = true;
            return literal("true");
        case 'f':
            out.kind = Kind::Bool;
            out.boolean = false;
            return literal("false");
        case 'n': out.kind = Kind::Null; return literal("null");
        case '+':
        case '-':
        case '.':
        case 'I':
        case 'N':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': out.kind = Kind::Number; return number(out);
        default: return unexpected("looking for beginning of value");
    }
}

bool Reader::literal(std::string_view word) {
    for (char expected : word) {
        if (p_ == end_ || *p_ != static_cast<unsigned char>(expected)) {
            return unexpected("in literal " + std::string(word) + " (expecting " +
                              describeCharacter(static_cast<unsigned char>(expected)) + ")");
        }
        ++p_;
    }
    return true;
}

bool Reader::number(Value& out) {
    bool negative = false;
    if (*p_ == '+' || *p_ == '-') {
        negative = *p_ == '-';
        ++p_;
    }
    if (p_ == end_) return unexpected("in numeric literal (expecting digit, '.', Infinity or NaN)");
    if (*p_ == 'I') {
        if (!literal("Infinity")) return false;
        out.number = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (*p_ == 'N') {
        if (!literal("NaN")) return false;
        out.number = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (*p_ == '0' && end_ - p_ >= 2 && (p_[1] == 'x' || p_[1] == 'X')) {
        p_ += 2;
        return hexNumber(negative, out);
    }
    if (!isDigit(*p_) && *p_ != '.') {
        return unexpected("in numeric literal (expecting digit, '.', Infinity or NaN)");
    }
    return decimalNumber(negative, out);
}

// Exact: the leading 16 significant digits form the mantissa, any non-zero
// digit below them is folded into its lowest bit (which lies below double
// precision, so rounding stays correct), and the rest only scales.
bool Reader::hexNumber(bool negative, Value& out) {
    if (p_ == end_ || hexValue(*p_) < 0) {
        return unexpected("in numeric literal (expecting hexadecimal digit)");
    }
    while (p_ < end_ && *p_ == '0') ++p_;
    std::uint64_t mantissa = 0;
    std::size_t mantissaDigits = 0;
    std::size_t scaleDigits = 0;
    bool sticky = false;
    for (; p_ < end_; ++p_) {
        int v = hexValue(*p_);
        if (v < 0) break;
        if (mantissaDigits < kHexMantissaDigits) {
            mantissa = (mantissa << kHexDigitBits) | static_cast<std::uint64_t>(v);
            ++mantissaDigits;
        } else {
            sticky = sticky || v != 0;
            if (scaleDigits < kHexScaleDigitsCap) ++scaleDigits;
        }
    }
    if (sticky) mantissa |= 1;
    double magnitude = std::ldexp(static_cast<double>(mantissa), static_cast<int>(scaleDigits * kHexDigitBits));
    out.number = negative ? -magnitude : magnitude;
    return true;
}

// p_ at the first digit or at a leading '.'.
bool Reader::decimalNumber(bool negative, Value& out) {
    const unsigned char* digits = p_;
    const unsigned char* intStart = p_;
    if (*p_ == '0') {
        ++p_;
        if (p_ < end_ && isDigit(*p_)) {
            return unexpected("in numeric literal (a leading zero cannot be followed by digits)");
        }
    } else {
        while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    std::size_t intDigits = static_cast<std::size_t>(p_ - intStart);
    std::size_t fracDigits = 0;
    const unsigned char* fracStart = p_;
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        fracStart = p_;
        while (p_ < end_ && isDigit(*p_)) ++p_;
        fracDigits = static_cast<std::size_t>(p_ - fracStart);
    }
    if (intDigits == 0 && fracDigits == 0) return unexpected("in numeric literal (expecting digit)");
    long long exponent = 0;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        bool negativeExponent = false;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
            negativeExponent = *p_ == '-';
            ++p_;
        }
        if (p_ == end_ || !isDigit(*p_)) return unexpected("in numeric literal (expecting exponent digit)");
        for (; p_ < end_ && isDigit(*p_); ++p_) {
            if (exponent < kExponentCap) exponent = exponent * 10 + (*p_ - '0');
        }
        if (negativeExponent) exponent = -exponent;
    }

    double magnitude = 0;
    auto [ptr, ec] = std::from_chars(reinterpret_cast<const char*>(digits), reinterpret_cast<const char*>(p_),
                                     magnitude, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: tell which from the decimal
        // magnitude, the place of the first significant digit plus the
        // exponent (the two cases lie hundreds of orders apart).
        long long place = 0;
        bool found = false;
        for (const unsigned char* q = intStart; q < intStart + intDigits; ++q) {
            if (*q != '0') {
                place = static_cast<long long>(intStart + intDigits - q);
                found = true;
                break;
            }
        }
        for (const unsigned char* q = fracStart; !found && q < fracStart + fracDigits; ++q) {
            if (*q != '0') {
                place = -static_cast<long long>(q - fracStart);
                found = true;
            }
        }
        magnitude = found && place + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != reinterpret_cast<const char*>(p_)) {
        // The grammar above is a subset of what from_chars reads; this cannot
        // happen, but a wrong number must not pass silently.
        return fail("invalid numeric literal", digits);
    }
    out.number = negative ? -magnitude : magnitude;
    return true;
}

bool Reader::string(std::string& out) {
    const unsigned char quote = *p_;
    const unsigned char* start = p_;
    ++p_;
    for (;;) {
        // Copy the longest run of plain characters in one piece.
        const unsigned char* run = p_;
        while (p_ < end_) {
            unsigned char c = *p_;
            if (c == quote || c == '\\' || c == '\n' || c == '\r') break;
            if (c < kFirstNonAscii) {
                ++p_;
                continue;
            }
            auto d = decodeUtf8(p_, end_);
            if (d.length == 0) return invalidUtf8(p_);
            p_ += d.length;  // U+2028 and U+2029 are allowed unescaped
        }
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
        if (p_ == end_) return fail("unterminated string", start);
        if (*p_ == quote) {
            ++p_;
            return true;
        }
        if (*p_ != '\\') return fail("unescaped line break in string", p_);
        if (!escape(start, out)) return false;
    }
}

// An escape sequence inside the string that opened at stringStart, p_ at the
// backslash.
bool Reader::escape(const unsigned char* stringStart, std::string& out) {
    const unsigned char* backslash = p_;
    ++p_;
    if (p_ == end_) return fail("unterminated string", stringStart);
    unsigned char c = *p_;
    switch (c) {
        case 'b':
            out += '\b';
            ++p_;
            return true;
        case 'f':
            out += '\f';
            ++p_;
            return true;
        case 'n':
            out += '\n';
            ++p_;
            return true;
        case 'r':
            out += '\r';
            ++p_;
            return true;
        case 't':
            out += '\t';
            ++p_;
            return true;
        case 'v':
            out += '\v';
            ++p_;
            return true;
        case '\n': ++p_; return true;  // line continuation
        case '\r':
            ++p_;
            if (p_ < end_ && *p_ == '\n') ++p_;
            return true;
        case '0':
            ++p_;
            if (p_ < end_ && isDigit(*p_)) {
                return fail("invalid escape '\\0' followed by a digit in string", backslash);
            }
            out += '\0';
            return true;
        case 'x': {
            ++p_;
            std::uint32_t v = 0;
            if (!hexDigits(kHexEscapeDigits, "\\x", v)) return false;
            appendUtf8(out, v);
            return true;
        }
        case 'u': {
            ++p_;
            std::uint32_t v = 0;
            if (!hexDigits(kUnicodeEscapeDigits, "\\u", v)) return false;
            if (v >= kHighSurrogateFirst && v <= kHighSurrogateLast) {
                // Combine with a directly following low-surrogate escape.
                constexpr std::size_t kEscapeLength = 2 + kUnicodeEscapeDigits;
                std::uint32_t low = 0;
                bool paired = end_ - p_ >= static_cast<std::ptrdiff_t>(kEscapeLength) && p_[0] == '\\' && p_[1] == 'u';
                for (std::size_t i = 0; paired && i < kUnicodeEscapeDigits; ++i) {
                    int h = hexValue(p_[2 + i]);
                    paired = h >= 0;
                    low = (low << kHexDigitBits) | static_cast<std::uint32_t>(h);
                }
                if (paired && low >= kLowSurrogateFirst && low <= kLowSurrogateLast) {
                    p_ += kEscapeLength;
                    appendUtf8(out, kSurrogateBase + ((v - kHighSurrogateFirst) << kSurrogateShift) +
                                        (low - kLowSurrogateFirst));
                    return true;
                }
                v = kReplacementCharacter;
            } else if (v >= kLowSurrogateFirst && v <= kLowSurrogateLast) {
                v = kReplacementCharacter;
            }
            appendUtf8(out, v);
            return true;
        }
        default: break;
    }
    if (isDigit(c)) {
        return fail("invalid escape '\\" + std::string(1, static_cast<char>(c)) + "' in string", backslash);
    }
    if (c < kFirstNonAscii) {  // ' " \ and every other character stand for themselves
        out += static_cast<char>(c);
        ++p_;
        return true;
    }
    auto d = decodeUtf8(p_, end_);
    if (d.length == 0) return invalidUtf8(p_);
    if (!isLineBreakCharacter(d.cp)) out.append(reinterpret_cast<const char*>(p_), d.length);
    p_ += d.length;
    return true;
}

bool Reader::hexDigits(std::size_t count, std::string_view escapeName, std::uint32_t& out) {
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        int v = p_ < end_ ? hexValue(*p_) : -1;
        if (v < 0) {
            return unexpected("in " + std::string(escapeName) + " escape (expecting hexadecimal digit)");
        }
        out = (out << kHexDigitBits) | static_cast<std::uint32_t>(v);
        ++p_;
    }
    return true;
}

// An object key and the colon after it; p_ at the key (white space skipped).
bool Reader::key(std::string& out) {
    if (p_ < end_ && (*p_ == '"' || *p_ == '\'')) {
        if (!string(out)) return false;
    } else if (!identifier(out)) {
        return false;
    }
    if (!skipSpace()) return false;
    if (p_ == end_ || *p_ != ':') return unexpected("after object key");
    ++p_;
    return true;
}

// An unquoted key: an identifier name, possibly with \uHHHH escapes that
// must themselves stand for characters allowed at their place.
bool Reader::identifier(std::string& out) {
    bool first = true;
    while (p_ < end_) {
        const unsigned char* at = p_;
        char32_t cp = 0;
        if (*p_ == '\\') {
            ++p_;
            if (p_ == end_ || *p_ != 'u') return unexpected("in object key escape (expecting 'u')");
            ++p_;
            std::uint32_t v = 0;
            if (!hexDigits(kUnicodeEscapeDigits, "\\u", v)) return false;
            cp = v;
            if (first ? !isIdentifierStart(cp) : !isIdentifierPart(cp)) {
                return fail("escaped character " + describeCharacter(cp) + " is not allowed " +
                                (first ? "at the start of an object key" : "in an object key"),
                            at);
            }
        } else {
            auto d = decodeUtf8(p_, end_);
            if (d.length == 0) return invalidUtf8(p_);
            cp = d.cp;
            if (first ? !isIdentifierStart(cp) : !isIdentifierPart(cp)) break;
            out.append(reinterpret_cast<const char*>(p_), d.length);
            p_ += d.length;
            first = false;
            continue;
        }
        appendUtf8(out, cp);
        first = false;
    }
    if (first) return unexpected("looking for beginning of object key");
    return true;
}

}  // namespace

std::string SyntaxError::text() const {
    return message + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::expected<Value, SyntaxError> Parse(std::string_view text) {
    if (text.size() > kMaxInputBytes) {
        return std::unexpected(SyntaxError{"input of " + std::to_string(text.size()) +
                                               " bytes is larger than the limit of " + std::to_string(kMaxInputBytes) +
                                               " bytes",
                                           1, 1});
    }
    Reader reader(text);
    Value root;
    if (!reader.document(root)) {
        const Failure& f = reader.failure();
        auto [line, column] = lineAndColumn(text, f.offset);
        return std::unexpected(SyntaxError{f.message, line, column});
    }
    return root;
}

}  // namespace vantrel::json5
