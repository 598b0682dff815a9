// A reader of JSON5 documents into a plain tree. Input comes from project
// files on disk and is hostile until read: the size and the nesting depth are
// bounded, and every failure is a value carrying its line and column.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::json5 {

// Documents larger than this are refused before reading.
inline constexpr std::size_t kMaxInputBytes = 64 * 1024 * 1024;
// Arrays and objects nested deeper than this are refused.
inline constexpr std::size_t kMaxDepth = 512;

enum class Kind { Null, Bool, Number, String, Array, Object };

struct Member;

struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;   // Infinity and NaN included
    std::string string;  // UTF-8
    std::vector<Value> array;
    std::vector<Member> object;  // document order; repeated keys are kept
};

struct Member {
    std::string key;  // UTF-8, escapes decoded
    Value value;
};

// Where and why reading stopped. Lines and columns count from 1; columns
// count characters (code points), not bytes.
struct SyntaxError {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    // "<message> at line <line>, column <column>".
    std::string text() const;
};

// Reads one JSON5 document (the whole published grammar). The text must be
// valid UTF-8. Choices where the grammar leaves the result open:
// - a \uHHHH escape of an unpaired surrogate decodes to U+FFFD (UTF-8 cannot
//   hold it); a high surrogate escape directly followed by a low one is one
//   character;
// - numbers beyond the range of a double become +/-Infinity, below it +/-0;
// - a failure points at the offending character (at the backslash of an
//   escape that is wrong as a whole, such as \1), except an unterminated
//   string or block comment, which points at where it opened, and a document
//   that ends early, which points just past its end.
std::expected<Value, SyntaxError> Parse(std::string_view text);

}  // namespace vantrel::json5
