// A text-table printer: borders, upper-case centred headers, numbers aligned
// right, display widths (wide East Asian characters count two, colour
// sequences none) and wrapping of cells wider than 30 columns.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::table {

using Row = std::vector<std::string>;

// Cells wider than this are wrapped at blanks.
inline constexpr std::size_t kWrapWidth = 30;

// Receives the table one line at a time, each ending in "\n".
using LineSink = std::function<void(std::string_view line)>;

// Writes the table line by line: besides the cells, no more than one row's
// layout and one output line are held, however large the table grows (a
// wide cell in one column pads every line of a tall cell in another). Rows
// shorter than the header are padded with empty cells.
void Print(const Row& header, const std::vector<Row>& rows, const LineSink& sink);

// A cell made from outside text (a service answer, a file name): its line
// breaks become blanks, as in any cell, and its other control characters
// are escaped (util::escapeControl), so the table measures and wraps what
// the terminal will show. Cells of the program's own text, colour sequences
// included, are passed as they are.
std::string OutsideCell(std::string_view text);

// Terminal columns the text takes: wide and fullwidth characters count two,
// combining marks and ANSI colour sequences nothing, invalid bytes one each.
std::size_t DisplayWidth(std::string_view text);

// Breaks a text at blanks into lines of at most `limit` columns (or the
// widest word, when that is wider), minimising the sum of squares of the
// room left at the end of every line but the last.
std::vector<std::string> WrapWords(std::string_view text, std::size_t limit);

// Whether the text, without surrounding blanks, reads as a decimal number:
// optional minus, digits (plain or grouped by commas in threes), optional
// point and digits.
bool IsNumber(std::string_view text);

}  // namespace vantrel::table
