// The zip bundle writer: one directory tree into one archive of stored
// entries, streamed file by file (no file is held in memory whole).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "internal/util/error.h"

namespace vantrel::util {

// Told the bytes of the archive written so far, after each piece written.
using ZipProgress = std::function<void(uint64_t written)>;

// Packs everything below srcDir into zipPath (created anew). Entry names are
// relative to srcDir with '/' separators. A failure anywhere, finishing and
// closing the archive included, is returned and the partial archive removed.
// `progress`, when given, is told how far the writing got. Logs nothing:
// the caller says what the archive was for.
Status CreateZip(const std::string& srcDir, const std::string& zipPath, const ZipProgress& progress = {});

// Whether a name (without a directory's trailing '/') may stand in the
// archive: elements separated by '/', none of them empty, "." or "..", so no
// leading separator either. A refused name fails the archive with
// "zip: unsafe entry name: <name>".
Status CheckEntryName(std::string_view name);

// CreateZip into `fd`, an empty regular file open for writing that zipPath
// names (used in messages). The file stays open and in place whatever
// happens: its owner flushes, renames or removes it.
Status WriteZip(const std::string& srcDir, int fd, const std::string& zipPath, const ZipProgress& progress = {});

}  // namespace vantrel::util
