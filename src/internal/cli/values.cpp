/*
 * Converts the command-line text of flag values to booleans, 64-bit integers and string lists,
 * returning either the value or an error text for the user. For integers, parseIntValue takes off
 * the sign, parseUnsigned works out base and magnitude, and underscoreOK judges the separators
 * once the digits have passed. For lists, parseCsvRecord splits one record into fields and draws
 * further lines from a LineReader while a quoted field is still open. Nothing is kept from one
 * call to the next.
 */
#include "internal/cli/values.h"

#include "internal/cli/text.h"
#include "internal/util/str.h"

namespace vantrel::cli {
namespace {

// Gives texts such as: strconv.ParseInt: parsing "x1": invalid syntax. The input passes through
// quote, so control characters in it are shown as escapes.
util::Error numError(std::string_view func, std::string_view num, std::string_view what) {
    return util::Error("strconv." + std::string(func) + ": parsing " + quote(num) + ": " + std::string(what));
}

using util::AsciiLower;

// Underscores may only separate digits (a base prefix counts as a digit).
bool underscoreOK(std::string_view s) {
    // Holds the kind of the last character: '^' at the start, '0' for a digit or base prefix, '_'
    // for an underscore, '!' for anything else. An underscore is accepted just after '0', so
    // "0x_1f" and "1_000" pass while "_1" and "1__0" fail.
    char saw = '^';
    std::size_t i = 0;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    bool hex = false;
    if (s.size() >= 2 && s[0] == '0') {
        char p = AsciiLower(s[1]);
        if (p == 'b' || p == 'o' || p == 'x') {
            i = 2;
            saw = '0';
            hex = p == 'x';
        }
    }
    for (; i < s.size(); ++i) {
        char c = s[i];
        char lc = AsciiLower(c);
        if ((c >= '0' && c <= '9') || (hex && lc >= 'a' && lc <= 'f')) {
            saw = '0';
            continue;
        }
        if (c == '_') {
            if (saw != '0') return false;
            saw = '_';
            continue;
        }
        if (saw == '_') return false;
        saw = '!';
    }
    // Catches an underscore at the very end, as in "1_", which no following character could turn
    // down.
    return saw != '_';
}

enum class NumFailure { None, Syntax, Range };

// Unsigned value of `s` with the base taken from its prefix.
NumFailure parseUnsigned(std::string_view s, std::uint64_t& out) {
    out = 0;
    if (s.empty()) return NumFailure::Syntax;
    const std::string_view s0 = s;
    unsigned base = 10;
    if (s[0] == '0') {
        // A prefix needs at least one character behind it. "0x" alone falls through to the octal
        // case, where 'x' has the digit value 33 and is a syntax error.
        if (s.size() >= 3 && AsciiLower(s[1]) == 'b') {
            base = 2;
            s.remove_prefix(2);
        } else if (s.size() >= 3 && AsciiLower(s[1]) == 'o') {
            base = 8;
            s.remove_prefix(2);
        } else if (s.size() >= 3 && AsciiLower(s[1]) == 'x') {
            base = 16;
            s.remove_prefix(2);
        } else {
            // A plain leading zero means octal: "017" is 15 and "09" is a syntax error. For "0"
            // itself nothing is left to read and the value stays 0.
            base = 8;
            s.remove_prefix(1);
        }
    }
    const std::uint64_t maxVal = ~std::uint64_t{0};
    // The smallest value whose product with `base` no longer fits in 64 bits; for base 10 it is
    // 1844674407370955162.
    const std::uint64_t cutoff = maxVal / base + 1;
    bool underscores = false;
    std::uint64_t n = 0;
    for (char c : s) {
        unsigned d;
        char lc = AsciiLower(c);
        if (c == '_') {
            underscores = true;
            continue;
        } else if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (lc >= 'a' && lc <= 'z') {
            d = static_cast<unsigned>(lc - 'a' + 10);
        } else {
            return NumFailure::Syntax;
        }
        if (d >= base) return NumFailure::Syntax;
        // Ends the scan at once, so a bad character further on is not seen: twenty nines followed
        // by "x" count as out of range, not as a syntax error.
        if (n >= cutoff) return NumFailure::Range;
        n *= base;
        std::uint64_t n1 = n + d;
        // The product fits but adding the digit can still wrap round. For 18446744073709551616 the
        // product is 18446744073709551610, and adding 6 gives 0, which is smaller.
        if (n1 < n) return NumFailure::Range;
        n = n1;
    }
    // Needs the text with its prefix, because underscoreOK counts the prefix as a digit. It also
    // turns down input made of underscores alone, which the loop skips without complaint.
    if (underscores && !underscoreOK(s0)) return NumFailure::Syntax;
    out = n;
    return NumFailure::None;
}

// Line-wise reader over a text, the way a CSV reader sees its input: lines
// end in "\n" ("\r\n" becomes "\n"), a final line without one loses a
// trailing "\r".
struct LineReader {
    std::string_view text;
    std::size_t pos = 0;
    int numLine = 0;

    // False at the end of the text.
    bool readLine(std::string& line) {
        line.clear();
        if (pos >= text.size()) {
            // The line count moves on even at the end of the text, so after a failed read it is
            // one past the last line.
            ++numLine;
            return false;
        }
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            line.assign(text.substr(pos));
            pos = text.size();
            if (!line.empty() && line.back() == '\r') line.pop_back();
        } else {
            line.assign(text.substr(pos, nl + 1 - pos));
            pos = nl + 1;
        }
        ++numLine;
        // Drops the "\r" and keeps the "\n", so the rest of the parser has one line ending to deal
        // with.
        if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') {
            line.erase(line.size() - 2, 1);
        }
        return true;
    }
};

// Bytes taken by the closing line break, 1 or 0. A line is empty when this equals its size.
std::size_t lengthNL(std::string_view s) { return (!s.empty() && s.back() == '\n') ? 1 : 0; }

util::Error csvError(int startLine, int line, std::size_t column, std::string_view what) {
    std::string msg;
    // A record spread over several lines names both its first line and the line of the error;
    // otherwise the shorter text is used.
    if (startLine != line) {
        msg = "record on line " + std::to_string(startLine) + "; parse error on line " + std::to_string(line) +
              ", column " + std::to_string(column) + ": " + std::string(what);
    } else {
        msg = "parse error on line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
              std::string(what);
    }
    return util::Error(std::move(msg));
}

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";

}  // namespace

// The spellings are compared exactly, so mixed forms such as "tRUE" are errors.
util::Result<bool> parseBoolValue(std::string_view s) {
    if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
    if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
    return std::unexpected(numError("ParseBool", s, "invalid syntax"));
}

util::Result<std::int64_t> parseIntValue(std::string_view s) {
    if (s.empty()) return std::unexpected(numError("ParseInt", s, "invalid syntax"));
    // Kept with its sign for the error texts, which show the value as the user typed it.
    const std::string_view s0 = s;
    bool neg = false;
    if (s[0] == '+') {
        s.remove_prefix(1);
    } else if (s[0] == '-') {
        neg = true;
        s.remove_prefix(1);
    }
    std::uint64_t un = 0;
    // Gets the text without its sign; a second sign as in "+-5", or a sign with nothing behind it,
    // comes back as a syntax error.
    NumFailure f = parseUnsigned(s, un);
    if (f == NumFailure::Syntax) return std::unexpected(numError("ParseInt", s0, "invalid syntax"));
    // This is 2^63. The negative range reaches one further than the positive one, so
    // "-9223372036854775808" is accepted and the same digits without the minus are out of range.
    const std::uint64_t cutoff = std::uint64_t{1} << 63;
    if (f == NumFailure::Range || (!neg && un >= cutoff) || (neg && un > cutoff)) {
        return std::unexpected(numError("ParseInt", s0, "value out of range"));
    }
    // The magnitude 2^63 has no positive signed counterpart to negate, hence the separate case.
    if (neg) return un == cutoff ? INT64_MIN : -static_cast<std::int64_t>(un);
    return static_cast<std::int64_t>(un);
}

util::Result<std::vector<std::string>> parseCsvRecord(std::string_view s) {
    // An empty text is an empty list, a text of nothing but line breaks fails with "EOF", and a
    // text of two double quotes is a list with one empty field.
    if (s.empty()) return std::vector<std::string>{};
    LineReader reader{s};
    std::string line;
    bool more = false;
    // Skip empty lines.
    for (;;) {
        more = reader.readLine(line);
        if (more && line.size() == lengthNL(line)) continue;
        break;
    }
    if (!more) return util::fail("EOF");

    std::vector<std::string> fields;
    std::string field;
    const int recLine = reader.numLine;
    int posLine = reader.numLine;
    // Column counted in bytes from 1, moved along with `rest` so that errors can point at the
    // right place.
    std::size_t col = 1;
    std::string_view rest = line;
    std::string current;  // backing store for `rest` after reading further lines
    for (;;) {
        if (rest.empty() || rest[0] != '"') {
            std::size_t i = rest.find(',');
            std::string_view f = rest;
            if (i != std::string_view::npos) {
                f = f.substr(0, i);
            } else {
                // The last field ends before the line break, which is not part of its value.
                f = f.substr(0, f.size() - lengthNL(f));
            }
            if (std::size_t j = f.find('"'); j != std::string_view::npos) {
                // `j` is an offset within the field: for ab"c the column is 1 + 2 = 3.
                return std::unexpected(csvError(recLine, reader.numLine, col + j, kBareQuote));
            }
            fields.emplace_back(f);
            if (i != std::string_view::npos) {
                // After a trailing comma `rest` is empty and the next pass adds an empty field, so
                // "a," gives two fields.
                rest.remove_prefix(i + 1);
                col += i + 1;
                continue;
            }
            return fields;
        }
        // Quoted field, possibly running over several lines.
        field.clear();
        rest.remove_prefix(1);
        col += 1;
        for (;;) {
            std::size_t i = rest.find('"');
            if (i != std::string_view::npos) {
                field.append(rest.substr(0, i));
                rest.remove_prefix(i + 1);
                col += i + 1;
                // What follows a quote decides its meaning: another quote stands for one literal
                // quote, a comma ends the field, the end of the line ends the record. Thus
                // "a""b",c gives the fields a"b and c.
                if (!rest.empty() && rest[0] == '"') {
                    field += '"';
                    rest.remove_prefix(1);
                    col += 1;
                } else if (!rest.empty() && rest[0] == ',') {
                    rest.remove_prefix(1);
                    col += 1;
                    fields.push_back(field);
                    break;  // next field
                } else if (lengthNL(rest) == rest.size()) {
                    // The record is complete here; further lines of the text are not read.
                    fields.push_back(field);
                    return fields;
                } else {
                    // `col` is already past the quote, so one is taken off: for "a"b the error
                    // names column 3, where the second quote stands.
                    return std::unexpected(csvError(recLine, reader.numLine, col - 1, kQuote));
                }
            } else if (!rest.empty()) {
                // The line still carries its "\n", so the line break becomes part of the field.
                field.append(rest);
                col += rest.size();
                // Overwrites the buffer `rest` may point into, so `rest` must be set anew before
                // it is used again.
                reader.readLine(current);  // at the end `current` stays empty
                rest = current;
                if (!rest.empty()) {
                    ++posLine;
                    col = 1;
                }
            } else {
                return std::unexpected(csvError(recLine, posLine, col, kQuote));
            }
        }
    }
}

}  // namespace vantrel::cli
