// A text-table printer: borders, upper-case centred headers, numbers aligned
// right, display widths (wide East Asian characters count two, colour
// sequences none) and wrapping of cells wider than 30 columns.
#pragma once

#include <string>
#include <vector>

namespace vantrel::table {

using Row = std::vector<std::string>;

// The whole table as text, every line ending in "\n".
std::string Render(const Row& header, const std::vector<Row>& rows);

}  // namespace vantrel::table
