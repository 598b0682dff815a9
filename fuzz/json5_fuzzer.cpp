// libFuzzer entry: one input is one JSON5 document. Beyond crashes, hangs and
// sanitizer reports, two properties count as findings: a failure must carry a
// position (line and column from 1), and an accepted document, written back
// out as JSON5 and read again, must give the same tree (numbers compared bit
// for bit, NaN equal to NaN).
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/json5/json5.h"

namespace {

using vantrel::json5::Kind;
using vantrel::json5::Value;

void writeString(std::string& out, const std::string& s) {
    out += '\'';
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    out += '\'';
}

void write(std::string& out, const Value& v) {
    switch (v.kind) {
        case Kind::Null: out += "null"; break;
        case Kind::Bool: out += v.boolean ? "true" : "false"; break;
        case Kind::Number: {
            if (std::isnan(v.number)) {
                out += "NaN";
            } else if (std::isinf(v.number)) {
                out += v.number < 0 ? "-Infinity" : "Infinity";
            } else {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.17g", v.number);
                out += buf;
            }
            break;
        }
        case Kind::String: writeString(out, v.string); break;
        case Kind::Array:
            out += '[';
            for (const auto& e : v.array) {
                write(out, e);
                out += ',';
            }
            out += ']';
            break;
        case Kind::Object:
            out += '{';
            for (const auto& m : v.object) {
                writeString(out, m.key);
                out += ':';
                write(out, m.value);
                out += ',';
            }
            out += '}';
            break;
    }
}

bool same(const Value& a, const Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Kind::Null: return true;
        case Kind::Bool: return a.boolean == b.boolean;
        case Kind::Number:
            return (std::isnan(a.number) && std::isnan(b.number)) ||
                   std::bit_cast<std::uint64_t>(a.number) == std::bit_cast<std::uint64_t>(b.number);
        case Kind::String: return a.string == b.string;
        case Kind::Array:
            if (a.array.size() != b.array.size()) return false;
            for (std::size_t i = 0; i < a.array.size(); ++i) {
                if (!same(a.array[i], b.array[i])) return false;
            }
            return true;
        case Kind::Object:
            if (a.object.size() != b.object.size()) return false;
            for (std::size_t i = 0; i < a.object.size(); ++i) {
                if (a.object[i].key != b.object[i].key || !same(a.object[i].value, b.object[i].value)) return false;
            }
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto first = vantrel::json5::Parse(text);
    if (!first) {
        if (first.error().line == 0 || first.error().column == 0 || first.error().message.empty()) std::abort();
        (void)first.error().text();
        return 0;
    }
    std::string again;
    write(again, *first);
    auto second = vantrel::json5::Parse(again);
    if (!second || !same(*first, *second)) std::abort();
    return 0;
}
