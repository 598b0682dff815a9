// A text-table printer: borders, upper-case centred headers, numbers aligned
// right, display widths (wide East Asian characters count two, colour
// sequences none) and wrapping of cells wider than 30 columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::table {

using Row = std::vector<std::string>;

// Cells wider than this are wrapped at blanks.
inline constexpr std::size_t kWrapWidth = 30;

// The whole table as text, every line ending in "\n". Rows shorter than the
// header are padded with empty cells.
std::string Render(const Row& header, const std::vector<Row>& rows);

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
