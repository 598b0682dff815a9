// Replacing a file's contents so that readers and crashes see either the old
// file or the complete new one, never a truncated or half-written file.
#pragma once

#include <string>
#include <string_view>

#include "internal/util/error.h"

namespace vantrel::platform {

// Writes `data` to a new temporary file beside `path` (same directory,
// created exclusively, owner read/write only), flushes it to disk and renames
// it over `path`. An existing file keeps its permission bits; a new one gets
// `newFileMode`. A symbolic link at `path` is followed, so the file it points
// to is replaced and the link stays. On failure the temporary file is removed,
// the old file is untouched, and the error text names `path`
// ("open <path>: Is a directory", "write <path>: No space left on device").
//
// When no temporary file can be made beside an existing regular file (a
// read-only folder), the file is rewritten in place instead: the new bytes
// over the old ones, then cut to their length, the old bytes written back if
// that fails. Its permissions stay; a crash in between can leave it mixed.
util::Status replaceFileContents(const std::string& path, std::string_view data, unsigned newFileMode);

}  // namespace vantrel::platform
