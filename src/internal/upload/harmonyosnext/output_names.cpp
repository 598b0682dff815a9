/*
 * Recognises the names of temporary collection folders and unfinished bundles by peeling off or
 * comparing their fixed parts, without touching the file system.
 */
#include "internal/upload/harmonyosnext/output_names.h"

#include <algorithm>

namespace vantrel::harmonyosnext {
namespace {

constexpr std::size_t kStampDigits = 14;

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// "VantrelSymbol_12345678901234_2" passes; with 13 digits it fails.
bool isTempCollectDirName(std::string_view name) {
    if (!name.starts_with(kOutputNamePrefix)) return false;
    name.remove_prefix(kOutputNamePrefix.size());
    if (!name.starts_with('_')) return false;
    name.remove_prefix(1);
    if (name.size() < kStampDigits || !allDigits(name.substr(0, kStampDigits))) return false;
    name.remove_prefix(kStampDigits);
    // A bare trailing "_" is refused, since allDigits is false for empty text.
    return name.empty() || (name.starts_with('_') && allDigits(name.substr(1)));
}

bool isTempBundleName(std::string_view name) {
    // The strict comparison keeps prefix and suffix from overlapping.
    return name.size() > kTempBundlePrefix.size() + kTempBundleSuffix.size() && name.starts_with(kTempBundlePrefix) &&
           name.ends_with(kTempBundleSuffix);
}

}  // namespace vantrel::harmonyosnext
