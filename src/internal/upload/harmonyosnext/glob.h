// Matching base names against the name patterns of collection.
#pragma once

#include <string_view>

namespace vantrel::harmonyosnext {

// Whether `name` matches `pattern` as a whole, where '*' in the pattern
// stands for any run of characters and every other character for itself.
// Names are base names: a '/' in one is never matched. Work grows with the
// product of the two lengths, never exponentially.
bool globMatch(std::string_view pattern, std::string_view name);

}  // namespace vantrel::harmonyosnext
