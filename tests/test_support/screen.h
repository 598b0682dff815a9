// What a terminal shows after a program's output, for tests of what a run
// leaves on the screen. A small model of a terminal of a given width and
// unbounded height: printable bytes overwrite the cell under the cursor
// (a UTF-8 sequence takes one cell) and wrap at the last column the way
// terminals do (the cursor waits in that column until the next character);
// carriage return, line feed (as the terminal's output processing turns
// it into carriage return and line feed) and backspace move the cursor;
// of the control sequences, erase in line (ESC [ K) and erase in display
// (ESC [ J) from the cursor on, and cursor up (ESC [ n A) act, the others
// (colours) are dropped.
//
// A resize either wraps the lines anew at the new width, the cursor staying
// on the same character of its line (as most terminal emulators do), or cuts
// every row to the new width (as xterm does).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class Screen {
public:
    // 0 columns: rows never wrap.
    explicit Screen(int columns = 0);

    void write(std::string_view bytes);

    enum class Resize { Reflow, Cut };
    void resize(int columns, Resize how);

    // The rows as shown, trailing blanks dropped, trailing empty rows dropped.
    std::vector<std::string> rows() const;
    // The lines as written: rows joined where a line wrapped onto the next,
    // trailing blanks dropped, trailing empty lines dropped.
    std::vector<std::string> lines() const;

private:
    struct Row {
        std::vector<std::string> cells;  // a cell: one character, " " when blank
        bool wraps = false;              // the line goes on in the next row
    };
    void put(std::string cell);
    void lineFeed();
    void control(char final, std::string_view params);
    Row& cursorRow();

    int columns_ = 0;
    std::vector<Row> rows_{Row{}};
    size_t row_ = 0;
    size_t col_ = 0;
    bool pendingWrap_ = false;  // the last column was written; the next character wraps
};

// The lines a terminal of unbounded width shows after `bytes`.
std::vector<std::string> screenLines(std::string_view bytes);

}  // namespace test_support
