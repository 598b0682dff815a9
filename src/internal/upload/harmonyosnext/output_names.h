// The names `upload` gives its own work in the output folder: the temporary
// collection folders ("VantrelSymbol_<14 digits>", then "_2", "_3", ... when
// a run of the same second took the name) and the bundles still being
// written (".VantrelSymbol-<random>.tmp"). The collectors skip them there,
// whichever run they belong to, so a run never collects its own output or
// another run's.
#pragma once

#include <string_view>

namespace vantrel::harmonyosnext {

inline constexpr std::string_view kOutputNamePrefix = "VantrelSymbol";
inline constexpr std::string_view kTempBundlePrefix = ".VantrelSymbol-";
inline constexpr std::string_view kTempBundleSuffix = ".tmp";

// "VantrelSymbol_" and 14 digits, optionally followed by "_" and digits.
bool isTempCollectDirName(std::string_view name);
// ".VantrelSymbol-", at least one character, ".tmp".
bool isTempBundleName(std::string_view name);

}  // namespace vantrel::harmonyosnext
