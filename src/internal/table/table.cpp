#include "internal/table/table.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>

#include "internal/util/str.h"

namespace vantrel::table {
namespace {

// Length of the ANSI escape sequence starting at s[i] (s[i] is ESC): a CSI
// sequence runs to its final byte; any other escape covers ESC and one byte.
std::size_t escapeLength(std::string_view s, std::size_t i) {
    if (i + 1 >= s.size()) return 1;
    if (s[i + 1] != '[') return 2;
    std::size_t j = i + 2;
    while (j < s.size()) {
        const auto c = static_cast<unsigned char>(s[j]);
        ++j;
        if (c >= 0x40 && c <= 0x7e) break;  // final byte
    }
    return j - i;
}

// Applies `fn` to every code point outside escape sequences; escape
// sequences and invalid bytes go to `raw`.
template <class CodePointFn, class RawFn>
void scan(std::string_view s, CodePointFn fn, RawFn raw) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '\x1b') {
            const std::size_t n = escapeLength(s, i);
            raw(s.substr(i, n), true);
            i += n;
            continue;
        }
        utf8proc_int32_t cp = 0;
        const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i);
        const utf8proc_ssize_t n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
        if (n <= 0) {
            raw(s.substr(i, 1), false);
            ++i;
            continue;
        }
        fn(cp, s.substr(i, static_cast<std::size_t>(n)));
        i += static_cast<std::size_t>(n);
    }
}

std::string upper(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    scan(
        s,
        [&](utf8proc_int32_t cp, std::string_view) {
            utf8proc_uint8_t buf[4];
            const auto n = utf8proc_encode_char(utf8proc_toupper(cp), buf);
            out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
        },
        [&](std::string_view raw, bool) { out += raw; });
    return out;
}

// A cell's own line breaks become blanks before it is measured.
std::string flattenLines(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;  // CR LF is one break
        out += (s[i] == '\n' || s[i] == '\r') ? ' ' : s[i];
    }
    return out;
}

std::string_view trimBlanks(std::string_view s) {
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One cell, laid out: its lines and how it is aligned.
struct Cell {
    std::vector<std::string> lines;
    bool wrapped = false;
    bool rightAligned = false;
};

Cell layoutCell(std::string_view raw) {
    Cell cell;
    std::string text = flattenLines(raw);
    cell.rightAligned = IsNumber(text);
    if (DisplayWidth(text) > kWrapWidth) {
        cell.lines = WrapWords(text, kWrapWidth);
        cell.wrapped = true;
    } else {
        cell.lines.push_back(std::move(text));
    }
    return cell;
}

enum class Align { Left, Right, Center };

void appendPadded(std::string& out, const std::string& text, std::size_t width, Align align) {
    const std::size_t w = DisplayWidth(text);
    const std::size_t spare = width > w ? width - w : 0;
    std::size_t left = 0;
    if (align == Align::Right) left = spare;
    if (align == Align::Center) left = spare / 2;  // odd room: the extra blank goes right
    out.append(left, ' ');
    out += text;
    out.append(spare - left, ' ');
}

// Writes the lines of one row, one at a time; cells with fewer lines are
// blank below. `line` is the reused buffer of one output line.
void emitRow(const LineSink& sink, std::string& line, const std::vector<Cell>& cells,
             const std::vector<std::size_t>& widths, bool header) {
    std::size_t height = 1;
    for (const Cell& c : cells) height = std::max(height, c.lines.size());
    static const std::string empty;
    for (std::size_t at = 0; at < height; ++at) {
        line.clear();
        line += '|';
        for (std::size_t col = 0; col < widths.size(); ++col) {
            const Cell& c = cells[col];
            const std::string& text = at < c.lines.size() ? c.lines[at] : empty;
            const Align align = header ? Align::Center : (c.rightAligned ? Align::Right : Align::Left);
            line += ' ';
            appendPadded(line, text, widths[col], align);
            line += " |";
        }
        line += '\n';
        sink(line);
    }
}

// Least-raggedness line breaks: every line but the last costs the square of
// its spare columns, and the total is least. Returns next[k], the first word
// of the line after the one starting at word k (next[k] == n: k's line is the
// last). On a tie the earlier line is filled more.
//
// A cell is outside text: one very long word raises the limit to its width,
// and the plain dynamic programme then tries every line end for every start,
// quadratic in the words (hours for a few MB). The cost of a line from k to
// before j is a Monge array (a longer line never gains relative to a shorter
// one by starting earlier), so the best end of a line only moves forward with
// its start: each candidate end owns one run of starts, found by binary
// search, for O(n log n) work and exactly the breaks of the plain programme.
std::vector<std::size_t> leastRaggedBreaks(const std::vector<std::size_t>& widths, std::size_t limit) {
    const std::size_t n = widths.size();
    // before[i]: columns of words 0..i-1, each with the blank after it.
    std::vector<std::uint64_t> before(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) before[i + 1] = before[i] + widths[i] + 1;

    constexpr auto kInf = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> best(n + 1, kInf);  // least cost of words k..n-1
    best[n] = 0;
    // Cost of words k.. when their first line ends before word j.
    auto cost = [&](std::size_t k, std::size_t j) -> std::uint64_t {
        const std::uint64_t lineWidth = before[j] - before[k] - 1;
        if (lineWidth > limit) return kInf;
        if (j == n) return 0;  // the last line costs nothing
        const std::uint64_t spare = limit - lineWidth;
        return spare * spare + best[j];
    };
    // Whether the earlier end `c` is strictly better than the later end `b`
    // for a line starting at k (ties go to the later end). Once true for
    // some k, it stays true for every smaller k; where neither fits, the
    // earlier end counts as better, which keeps that order.
    auto earlierWins = [&](std::size_t c, std::size_t b, std::size_t k) {
        const std::uint64_t byB = cost(k, b);
        if (byB == kInf) return true;
        return cost(k, c) < byB;
    };

    // Candidate ends with the highest start each owns; starts are handled
    // from the last word down, so the front owns the current start and the
    // back (the earliest end) owns everything from start 0 up.
    struct Owner {
        std::size_t end;
        std::size_t highestStart;
    };
    std::deque<Owner> owners;
    std::vector<std::size_t> next(n + 1, n);
    for (std::size_t k = n; k-- > 0;) {
        const std::size_t c = k + 1;  // the new end: a line of word k alone
        bool owns = true;
        std::size_t highest = k;
        while (!owners.empty()) {
            const Owner b = owners.back();
            const std::size_t top = std::min(b.highestStart, k);
            if (earlierWins(c, b.end, top)) {
                owners.pop_back();
                continue;
            }
            // c wins below some start t in [0, top): find the least start
            // where it no longer wins.
            std::size_t lo = 0;
            std::size_t hi = top;  // earlierWins is false at hi
            if (!earlierWins(c, b.end, 0)) {
                owns = false;
                break;
            }
            while (hi - lo > 1) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (earlierWins(c, b.end, mid)) {
                    lo = mid;
                } else {
                    hi = mid;
                }
            }
            highest = lo;
            break;
        }
        if (owns) owners.push_back({c, highest});
        while (owners.size() > 1 && owners[1].highestStart >= k) owners.pop_front();
        next[k] = owners.front().end;
        best[k] = cost(k, next[k]);
    }
    return next;
}

}  // namespace

std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    scan(
        text,
        [&](utf8proc_int32_t cp, std::string_view) {
            const int w = utf8proc_charwidth(cp);
            if (w > 0) width += static_cast<std::size_t>(w);
        },
        [&](std::string_view, bool escape) {
            if (!escape) ++width;
        });
    return width;
}

std::vector<std::string> WrapWords(std::string_view text, std::size_t limit) {
    std::vector<std::string_view> words;
    std::vector<std::size_t> widths;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (j > i) {
            words.push_back(text.substr(i, j - i));
            widths.push_back(DisplayWidth(words.back()));
        }
        i = j;
    }
    if (words.empty()) return {""};
    for (std::size_t w : widths) limit = std::max(limit, w);
    const std::vector<std::size_t> next = leastRaggedBreaks(widths, limit);
    const std::size_t n = words.size();
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < n; k = next[k]) {
        std::string line;
        for (std::size_t e = k; e < next[k]; ++e) {
            if (e > k) line += ' ';
            line += words[e];
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

bool IsNumber(std::string_view text) {
    std::string_view s = trimBlanks(text);
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    const std::size_t intStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    const std::size_t leading = i - intStart;
    if (leading == 0) return false;
    if (i < s.size() && s[i] == ',') {
        if (leading > 3) return false;
        while (i < s.size() && s[i] == ',') {
            ++i;
            std::size_t group = 0;
            while (i < s.size() && isDigit(s[i])) ++i, ++group;
            if (group != 3) return false;
        }
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t fracStart = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i == fracStart) return false;
    }
    return i == s.size();
}

void Print(const Row& header, const std::vector<Row>& rows, const LineSink& sink) {
    std::size_t columns = header.size();
    for (const Row& r : rows) columns = std::max(columns, r.size());

    auto layoutRow = [&](const Row& r, bool isHeader) {
        std::vector<Cell> cells;
        cells.reserve(columns);
        for (std::size_t c = 0; c < columns; ++c) {
            const std::string text = c < r.size() ? r[c] : std::string();
            cells.push_back(layoutCell(isHeader ? upper(text) : text));
        }
        return cells;
    };

    // Widths first, laying out one row at a time; the rows are laid out again
    // while they are written, so no more than one row's layout and one output
    // line are held beside the cells themselves.
    std::vector<std::size_t> widths(columns, 0);
    auto measure = [&](const std::vector<Cell>& cells) {
        for (std::size_t c = 0; c < columns; ++c) {
            for (const std::string& line : cells[c].lines) widths[c] = std::max(widths[c], DisplayWidth(line));
            if (cells[c].wrapped) widths[c] = std::max(widths[c], kWrapWidth);
        }
    };
    const std::vector<Cell> head = layoutRow(header, true);
    measure(head);
    for (const Row& r : rows) measure(layoutRow(r, false));

    std::string line;
    auto border = [&] {
        line.clear();
        line += '+';
        for (std::size_t w : widths) {
            line.append(w + 2, '-');
            line += '+';
        }
        line += '\n';
        sink(line);
    };
    border();
    emitRow(sink, line, head, widths, true);
    border();
    for (const Row& r : rows) emitRow(sink, line, layoutRow(r, false), widths, false);
    border();
}

std::string OutsideCell(std::string_view text) { return util::escapeControl(flattenLines(text)); }

}  // namespace vantrel::table
