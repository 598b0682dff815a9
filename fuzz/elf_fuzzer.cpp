// libFuzzer entry: one input is one ELF object held in memory. The readers run
// on it end to end (sections, symbol table, build ID, DWARF unit headers, line
// programs); only crashes, hangs, sanitizer reports and runaway memory count as
// findings, a rejected input is an ordinary outcome.
#include <cstddef>
#include <cstdint>
#include <span>

#include "internal/elfparser/fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)vantrel::elfparser::fuzzOne(std::span<const uint8_t>(data, size));
    return 0;
}
