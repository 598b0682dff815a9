// Unicode text helpers shared by every layer, the logger included.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::platform {

// Full Unicode lower-casing of UTF-8 text; invalid bytes are kept as they are.
std::string lowerText(std::string_view s);

}  // namespace vantrel::platform
