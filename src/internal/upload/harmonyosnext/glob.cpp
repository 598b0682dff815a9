#include "internal/upload/harmonyosnext/glob.h"

#include <utf8proc.h>

#include <cstdint>
#include <vector>

namespace vantrel::harmonyosnext {
namespace {

// One character of a text: a code point, or -1 - byte for a byte that does
// not start valid UTF-8 (so it equals only the same byte).
using Unit = std::int32_t;

constexpr Unit kSeparator = '/';

std::vector<Unit> toUnits(std::string_view s) {
    std::vector<Unit> units;
    units.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        utf8proc_int32_t cp = -1;
        utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                                              static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
        if (n <= 0 || cp < 0) {
            units.push_back(-1 - static_cast<Unit>(static_cast<unsigned char>(s[pos])));
            ++pos;
            continue;
        }
        units.push_back(cp);
        pos += static_cast<std::size_t>(n);
    }
    return units;
}

struct Range {
    Unit lo;
    Unit hi;
};

// One pattern element that matches exactly one character.
struct Token {
    enum class Kind { Literal, Any, Set } kind = Kind::Literal;
    Unit literal = 0;
    bool negated = false;
    std::vector<Range> ranges;

    bool matches(Unit c) const {
        switch (kind) {
            case Kind::Literal: return c == literal;
            case Kind::Any: return c != kSeparator;
            case Kind::Set: {
                bool in = false;
                for (const Range& r : ranges) {
                    if (r.lo <= c && c <= r.hi) in = true;
                }
                return in != negated;
            }
        }
        return false;
    }
};

// A run of fixed-width tokens, optionally preceded by a star.
struct Chunk {
    bool star = false;
    std::vector<Token> tokens;
};

// One set element, possibly escaped; nullopt when malformed. A set element
// must be followed by more pattern (at least the closing ']').
std::optional<Unit> setElement(const std::vector<Unit>& p, std::size_t& i) {
    if (i >= p.size() || p[i] == '-' || p[i] == ']') return std::nullopt;
    if (p[i] == '\\') {
        ++i;
        if (i >= p.size()) return std::nullopt;
    }
    Unit c = p[i++];
    if (i >= p.size()) return std::nullopt;
    return c;
}

std::optional<Token> parseSet(const std::vector<Unit>& p, std::size_t& i) {
    Token t;
    t.kind = Token::Kind::Set;
    if (i < p.size() && (p[i] == '^' || p[i] == '!')) {
        t.negated = true;
        ++i;
    }
    for (;;) {
        if (i < p.size() && p[i] == ']' && !t.ranges.empty()) {
            ++i;
            return t;
        }
        auto lo = setElement(p, i);
        if (!lo) return std::nullopt;
        Unit hi = *lo;
        if (p[i] == '-') {
            ++i;
            auto h = setElement(p, i);
            if (!h) return std::nullopt;
            hi = *h;
        }
        t.ranges.push_back({*lo, hi});
    }
}

std::optional<std::vector<Chunk>> compile(const std::vector<Unit>& p) {
    std::vector<Chunk> chunks;
    std::size_t i = 0;
    while (i < p.size()) {
        Chunk chunk;
        while (i < p.size() && p[i] == '*') {
            chunk.star = true;
            ++i;
        }
        while (i < p.size() && p[i] != '*') {
            Token t;
            if (p[i] == '?') {
                t.kind = Token::Kind::Any;
                ++i;
            } else if (p[i] == '[') {
                ++i;
                auto set = parseSet(p, i);
                if (!set) return std::nullopt;
                t = std::move(*set);
            } else {
                if (p[i] == '\\') {
                    ++i;
                    if (i >= p.size()) return std::nullopt;
                }
                t.literal = p[i++];
            }
            chunk.tokens.push_back(std::move(t));
        }
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// Matches the chunk's tokens at `pos`; the position after them, or nullopt.
std::optional<std::size_t> matchChunk(const Chunk& chunk, const std::vector<Unit>& name, std::size_t pos) {
    for (const Token& t : chunk.tokens) {
        if (pos >= name.size() || !t.matches(name[pos])) return std::nullopt;
        ++pos;
    }
    return pos;
}

}  // namespace

std::optional<bool> globMatch(std::string_view pattern, std::string_view name) {
    auto chunks = compile(toUnits(pattern));
    if (!chunks) return std::nullopt;
    const std::vector<Unit> units = toUnits(name);
    // Each chunk (fixed width) is placed at the earliest position its star
    // allows and never moved again: no backtracking into earlier chunks, so
    // the work stays within the product of the two lengths.
    std::size_t pos = 0;
    for (std::size_t k = 0; k < chunks->size(); ++k) {
        const Chunk& chunk = (*chunks)[k];
        const bool last = k + 1 == chunks->size();
        if (chunk.star && chunk.tokens.empty()) {
            for (std::size_t i = pos; i < units.size(); ++i) {
                if (units[i] == kSeparator) return false;
            }
            return true;
        }
        bool placed = false;
        for (std::size_t start = pos; start <= units.size(); ++start) {
            if (start > pos && units[start - 1] == kSeparator) break;  // a star never spans '/'
            auto end = matchChunk(chunk, units, start);
            if (end && (!last || *end == units.size())) {
                pos = *end;
                placed = true;
                break;
            }
            if (!chunk.star) break;
        }
        if (!placed) return false;
    }
    return pos == units.size();
}

}  // namespace vantrel::harmonyosnext
