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
    double number = 0;            // Infinity and NaN included
    std::string string;           // UTF-8
    std::vector<Value> array;
    std::vector<Member> object;   // document order; repeated keys are kept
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

std::expected<Value, SyntaxError> Parse(std::string_view text);

}  // namespace vantrel::json5
