// On/off switches read from the environment (VANTREL_STRICT,
// VANTREL_PROGRESS). Pipelines set them from YAML, shell scripts and CI
// forms, so the words those writers type for yes and no are all taken.
#pragma once

#include <optional>
#include <string_view>

namespace vantrel::logger {

// "1", "true", "yes" and "on" (in any case) are on; "0", "false", "no", "off"
// (in any case) and the empty text are off; anything else is no switch word.
std::optional<bool> parseSwitch(std::string_view text);

// The switch in the environment variable `variable`: `unset` when it is not
// set. A value that is no switch word is logged once at Warn, naming the
// variable and the value, and counts as `unset`.
bool switchSetting(const char* variable, bool unset);

}  // namespace vantrel::logger
