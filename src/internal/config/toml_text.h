// The TOML text of the configuration file as this program writes it, and the
// conversion of other TOML values to the texts the record holds.
#pragma once

#include <string>
#include <string_view>

#include "internal/config/config.h"

namespace vantrel::config {

// A value as it appears on a key line: between single quotes when that is
// enough, otherwise between double quotes with backslash escapes.
std::string quoteTomlValue(std::string_view value);

// The whole file: "[auth]", its key, an empty line, "[base]" and its keys
// sorted by name; every line ends with "\n".
std::string renderConfig(const Config& config);

// A floating-point value as plain decimal text with the fewest digits that
// read back to the same number ("1.5", "1000000000000000000000", "+Inf").
std::string floatText(double value);

}  // namespace vantrel::config
