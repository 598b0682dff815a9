// Reading a whole file that comes from outside the program: only regular
// files are read (a FIFO or device never blocks the caller) and the size is
// bounded.
#pragma once

#include <cstddef>
#include <string>

#include "internal/util/error.h"

namespace vantrel::util {

// The bytes of the regular file at `path` (links followed). Fails for any
// other kind of file and for files larger than `maxBytes`, also when the
// file grows past the bound while it is read.
Result<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace vantrel::util
