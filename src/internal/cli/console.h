// The one way commands write to the console: results and messages (tables,
// lists, "Wrote to" lines) on standard output, failure messages on standard
// error. Each text goes out whole and flushed at once, so it appears in order
// with the logger's lines and with what other threads print; a status line
// shown at the terminal is erased first (see logger/status_line.h).
//
// A failed write is not reported here: the error stays on the stream, and the
// end of the run checks standard output once and fails the run when anything
// was lost (see Execute in cmd/root).
#pragma once

#include <string_view>

namespace vantrel::cli {

// Writes `text` to standard output and flushes it.
void writeOut(std::string_view text);

// Writes `text` to standard error and flushes it.
void writeErr(std::string_view text);

}  // namespace vantrel::cli
