// Console output through the C streams: std::cout and std::cerr are kept in
// step with them (the library's default), so the framework's help texts and
// these writes land in the order they were made, and a failed write leaves
// the error flag that the end of the run looks at.
#include "internal/cli/console.h"

#include <cstdio>

namespace vantrel::cli {
namespace {

// One fwrite per text: the C library locks the stream for the call, so a text
// from one thread is never cut by another's.
void writeWhole(std::FILE* stream, std::string_view text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

void writeOut(std::string_view text) { writeWhole(stdout, text); }

void writeErr(std::string_view text) { writeWhole(stderr, text); }

}  // namespace vantrel::cli
