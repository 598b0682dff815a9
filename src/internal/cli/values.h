// Conversions of flag values from their command-line text. Error texts are
// those the user sees after "invalid argument ... flag: ".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/util/error.h"

namespace vantrel::cli {

// 1 t T TRUE true True / 0 f F FALSE false False.
util::Result<bool> parseBoolValue(std::string_view s);

// Signed decimal, or with a 0x / 0o / 0b / 0 prefix, digits optionally
// separated by single underscores; must fit in 64 bits.
util::Result<std::int64_t> parseIntValue(std::string_view s);

// The first record of `s` read as comma-separated values (double-quoted
// fields, "" inside quotes for a quote, empty lines skipped). An empty text
// is an empty list.
util::Result<std::vector<std::string>> parseCsvRecord(std::string_view s);

}  // namespace vantrel::cli
