// Extraction of a zip archive into a directory, reporting its progress.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/util/error.h"

namespace vantrel::util {

// Receives whole progress lines, each ending in "\n".
using ProgressSink = std::function<void(std::string_view line)>;

// Extracts every entry of `archive` below `dest` (created with its parents,
// 0755), in archive order, printing "Extraction of <archive> started!",
// "Extracting file: <entry>" after each entry and "Extraction of <archive>
// finished!". The first failing entry ends the extraction and what was
// written stays.
//
// Entries are confined to `dest`: backslashes in names count as separators,
// a name that would land outside fails with "<target>: Illegal file path",
// and nothing is written through a symbolic link (a link among the
// directories below `dest`, `dest` itself or at the target is refused).
// Files get the entry's permission bits without setuid, setgid and sticky;
// directories are 0755. Link entries are written as regular files holding
// the link's target text.
Status Unzip(const std::string& archive, const std::string& dest, const ProgressSink& progress);

}  // namespace vantrel::util
