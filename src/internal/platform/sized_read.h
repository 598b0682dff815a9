// Whole-file reads through a descriptor that believe no more than the size
// fstat gave when the file was opened: a file that says it is smaller than it
// is (/proc/self/pagemap says 0 and never ends) must not fill a disk or the
// memory, nor go out cut to the size it claimed.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "internal/platform/error.h"

namespace vantrel::platform {

// Reads from offset 0 up to `size` in pieces of at most buf.size() bytes,
// handing each to `take`, which returns false to stop early (a success). The
// file then must end at `size`:
//   "read <path>: longer than the <size> bytes it had when opened" (EFBIG),
//   "read <path>: shorter than the <size> bytes it had when opened";
// read failures are "read <path>: <system message>". The file position is
// left alone.
Status readSized(int fd, const std::string& path, int64_t size, std::span<char> buf,
                 const std::function<bool(std::string_view)>& take);

// Only the check that the file ends at `size`, with the texts above; `buf`
// is scratch room (a few KiB is plenty).
Status expectEndAt(int fd, const std::string& path, int64_t size, std::span<char> buf);

}  // namespace vantrel::platform
