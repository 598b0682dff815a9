// The zip bundle writer: one directory tree into one archive of stored
// entries, streamed file by file (no file is held in memory whole).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "internal/util/error.h"

namespace vantrel::util {

// Packs everything below srcDir into zipPath (created anew). Entry names are
// relative to srcDir with '/' separators. A failure anywhere, finishing and
// closing the archive included, is returned and the partial archive removed.
Status CreateZip(const std::string& srcDir, const std::string& zipPath);

// Told the bytes of the archive written so far, after each piece written.
using ZipProgress = std::function<void(uint64_t written)>;
// The same, telling `progress` how far the writing got.
Status CreateZip(const std::string& srcDir, const std::string& zipPath, const ZipProgress& progress);

}  // namespace vantrel::util
