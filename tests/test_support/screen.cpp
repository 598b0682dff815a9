#include "test_support/screen.h"

#include <algorithm>
#include <string>

namespace test_support {
namespace {

// Bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

std::string shown(const std::vector<std::string>& cells) {
    std::string text;
    for (const auto& c : cells) text += c;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void dropTrailingEmpty(std::vector<std::string>& texts) {
    while (!texts.empty() && texts.back().empty()) texts.pop_back();
}

}  // namespace

Screen::Screen(int columns) : columns_(columns) {}

Screen::Row& Screen::cursorRow() {
    if (rows_.size() <= row_) rows_.resize(row_ + 1);
    return rows_[row_];
}

void Screen::lineFeed() {
    ++row_;
    col_ = 0;
    pendingWrap_ = false;
    cursorRow();
}

void Screen::put(std::string cell) {
    if (pendingWrap_) {
        cursorRow().wraps = true;
        lineFeed();
    }
    Row& r = cursorRow();
    if (r.cells.size() <= col_) r.cells.resize(col_ + 1, " ");
    r.cells[col_] = std::move(cell);
    if (columns_ > 0 && col_ + 1 >= static_cast<size_t>(columns_)) {
        pendingWrap_ = true;
    } else {
        ++col_;
    }
}

void Screen::control(char final, std::string_view params) {
    // Only the forms that act from the cursor on ("", "0") are modelled.
    const bool fromCursor = params.empty() || params == "0";
    switch (final) {
        case 'K':
        case 'J': {
            if (!fromCursor) return;
            Row& r = cursorRow();
            if (r.cells.size() > col_) r.cells.resize(col_);
            r.wraps = false;
            pendingWrap_ = false;
            if (final == 'J') rows_.resize(row_ + 1);
            return;
        }
        case 'A': {
            const size_t n = params.empty() ? 1 : std::stoul(std::string(params));
            row_ = row_ > n ? row_ - n : 0;
            pendingWrap_ = false;
            return;
        }
        default: return;  // colours and the rest: no change to the text
    }
}

void Screen::write(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            col_ = 0;
            pendingWrap_ = false;
        } else if (c == '\n') {
            lineFeed();
        } else if (c == '\b') {
            pendingWrap_ = false;
            if (col_ > 0) --col_;
        } else if (c == 0x1b) {
            if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
                const size_t start = i + 2;
                size_t end = start;
                while (end < bytes.size() && !(bytes[end] >= '@' && bytes[end] <= '~')) ++end;
                if (end < bytes.size()) control(bytes[end], bytes.substr(start, end - start));
                i = end;
            }
        } else if (c < 0x20 || c == 0x7f) {
            // Other control bytes show nothing.
        } else {
            const size_t n = std::min(sequenceLength(c), bytes.size() - i);
            put(std::string(bytes.substr(i, n)));
            i += n - 1;
        }
    }
}

void Screen::resize(int columns, Resize how) {
    if (how == Resize::Cut || columns <= 0) {
        for (Row& r : rows_) {
            if (columns > 0 && r.cells.size() > static_cast<size_t>(columns)) {
                r.cells.resize(static_cast<size_t>(columns));
                r.wraps = false;
            }
        }
        if (columns > 0) col_ = std::min(col_, static_cast<size_t>(columns - 1));
        columns_ = columns;
        pendingWrap_ = false;
        return;
    }
    // Lines as written, and where the cursor is in its line.
    struct Line {
        std::vector<std::string> cells;
        size_t cursorAt = 0;
        bool hasCursor = false;
    };
    std::vector<Line> lines;
    bool continues = false;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!continues) lines.emplace_back();
        Line& line = lines.back();
        std::vector<std::string> cells = rows_[i].cells;
        if (rows_[i].wraps && columns_ > 0) cells.resize(static_cast<size_t>(columns_), " ");
        if (i == row_) {
            line.hasCursor = true;
            line.cursorAt = line.cells.size() + col_ + (pendingWrap_ ? 1 : 0);
        }
        line.cells.insert(line.cells.end(), cells.begin(), cells.end());
        continues = rows_[i].wraps;
    }
    const auto width = static_cast<size_t>(columns);
    std::vector<Row> rows;
    for (Line& line : lines) {
        const size_t first = rows.size();
        size_t count = std::max<size_t>(1, (line.cells.size() + width - 1) / width);
        if (line.hasCursor) count = std::max(count, line.cursorAt / width + 1);
        for (size_t k = 0; k < count; ++k) {
            Row r;
            const size_t from = std::min(k * width, line.cells.size());
            const size_t to = std::min(from + width, line.cells.size());
            r.cells.assign(line.cells.begin() + static_cast<std::ptrdiff_t>(from),
                           line.cells.begin() + static_cast<std::ptrdiff_t>(to));
            r.wraps = k + 1 < count;
            rows.push_back(std::move(r));
        }
        if (line.hasCursor) {
            row_ = first + line.cursorAt / width;
            col_ = line.cursorAt % width;
        }
    }
    rows_ = std::move(rows);
    columns_ = columns;
    pendingWrap_ = false;
}

std::vector<std::string> Screen::rows() const {
    std::vector<std::string> out;
    for (const Row& r : rows_) out.push_back(shown(r.cells));
    dropTrailingEmpty(out);
    return out;
}

std::vector<std::string> Screen::lines() const {
    std::vector<std::string> out;
    bool continues = false;
    std::vector<std::string> cells;
    for (const Row& r : rows_) {
        if (!continues) cells.clear();
        cells.insert(cells.end(), r.cells.begin(), r.cells.end());
        if (columns_ > 0 && r.wraps) cells.resize(cells.size() + static_cast<size_t>(columns_) - r.cells.size(), " ");
        continues = r.wraps;
        if (!continues) out.push_back(shown(cells));
    }
    if (continues) out.push_back(shown(cells));
    dropTrailingEmpty(out);
    return out;
}

std::vector<std::string> screenLines(std::string_view bytes) {
    Screen screen;
    screen.write(bytes);
    return screen.lines();
}

}  // namespace test_support
