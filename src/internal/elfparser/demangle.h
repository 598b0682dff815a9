// Display names for stored symbol names, from llvm-cxxfilt run in batches
// when the build carries one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/elfparser/records.h"

namespace vantrel::elfparser {

// Gives each name of the table its demangled form, in place. The tool is
// written to a fresh temporary executable for this call and removed again;
// every failure is logged and leaves the affected names unchanged.
void demangle(NameTable& names, int32_t batchSize);

// Runs the tool at exePath with the names as its arguments and returns its
// output lines (line feeds around the output stripped); empty on failure.
std::vector<std::string> callCxxfilt(const std::string& exePath, const std::vector<std::string>& batch);

// Splits the tool's output: line feeds at both ends go, the rest is split at
// each line feed, empty pieces kept.
std::vector<std::string> splitCxxfiltOutput(std::string_view out);

}  // namespace vantrel::elfparser
