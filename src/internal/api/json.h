// JSON for the service's requests and answers: encoding of texts the way the
// service's other clients escape them, and decoding of answers into records
// with lenient key matching (names compared without case, unknown keys
// ignored, missing keys leaving fields untouched) but strict value types.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "internal/util/error.h"

namespace vantrel::api::json {

using Value = nlohmann::ordered_json;

// Parses a whole document. Syntax errors have short, stable texts:
// "unexpected end of JSON input" for empty or truncated input, otherwise
// "invalid character 'x' <where>" (e.g. "looking for beginning of value",
// "after top-level value"). Invalid UTF-8 inside strings becomes U+FFFD.
util::Result<Value> Parse(std::string_view text);

// A JSON string literal: quotes, escapes for '"', '\\' and control
// characters, "<", ">", "&", U+2028 and U+2029 as \u escapes, and each byte of
// invalid UTF-8 as \ufffd.
std::string Quote(std::string_view text);

// One field of a record: its key and how to decode a value into it. `path`
// names the value in error texts.
struct Field {
    std::string_view key;
    std::function<util::Status(const Value& value, const std::string& path)> decode;
};

// Decodes the members of an object in document order; each member goes to
// the field whose key equals it, else to one that equals it without regard to
// case; members without a field are skipped. A type error does not stop the
// walk: the first one is returned after all members were tried. null leaves
// the record unchanged; any other non-object is a type error.
util::Status DecodeObject(const Value& value, const std::string& path, std::initializer_list<Field> fields);

// Scalars: null leaves `out` unchanged; a value of another type is an error
// such as `cannot decode "code": expected a number`.
util::Status DecodeString(const Value& value, const std::string& path, std::string& out);
util::Status DecodeInt32(const Value& value, const std::string& path, int32_t& out);

// The error for a value of the wrong type: `cannot decode "<path>": expected
// <want>, got <kind>` ("answer" instead of the quoted path at the top level).
util::Status TypeError(const std::string& path, std::string_view want, const Value& got);

// Arrays: null empties `out`; otherwise `out` gets one element per item,
// each decoded by `decodeElement` into a default-made element.
template <class T, class F>
util::Status DecodeArray(const Value& value, const std::string& path, std::vector<T>& out, F decodeElement) {
    if (value.is_null()) {
        out.clear();
        return {};
    }
    if (!value.is_array()) return TypeError(path, "an array", value);
    out.clear();
    out.reserve(value.size());
    util::Status first;
    for (const auto& item : value) {
        out.emplace_back();
        auto st = decodeElement(item, path, out.back());
        if (!st && first) first = st;
    }
    return first;
}

// Joins a record's path and a member key for error texts ("data.name").
std::string joinPath(const std::string& path, std::string_view key);

}  // namespace vantrel::api::json
