// Console output through the C streams: std::cout and std::cerr are kept in
// step with them (the library's default), so the framework's help texts and
// these writes land in the order they were made, and a failed write leaves
// the error flag that the end of the run looks at.
#include "internal/cli/console.h"

#include <cstdio>

#include "internal/logger/status_line.h"

namespace vantrel::cli {
namespace {

// One fwrite per text under the console's lock, so a text from one thread
// is never cut by another's or by the status line.
void writeWhole(std::FILE* stream, std::string_view text) {
    // Under the console's lock, after a status line shown at the terminal
    // was erased.
    const logger::ConsoleWrite console;
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

void writeOut(std::string_view text) { writeWhole(stdout, text); }

void writeErr(std::string_view text) { writeWhole(stderr, text); }

}  // namespace vantrel::cli
