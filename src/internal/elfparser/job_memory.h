// What one symbol job holds in memory at its peak, estimated before it
// starts, so that a run can keep its concurrent jobs within a budget.
#pragma once

#include <cstdint>
#include <string>

#include "internal/elfparser/elf_file.h"
#include "internal/elfparser/elfparser.h"

namespace vantrel::elfparser {

// What a job holds whatever its object: the writer's buffer (1 MiB), the
// state of a decompressor, a demangler batch and the other small things of
// a job.
inline constexpr uint64_t kJobBaseBytes = (uint64_t{5} << 20) / 4;

// Estimate for the object `file` describes, from its section headers (and
// the compression headers of compressed sections) alone: nothing else of
// the object is read. `lines` is the budget of line records the job keeps to.
uint64_t estimateJobMemory(const ElfFile& file, const LineBudget& lines);

// The same for the object at `path`, mapped only to read those headers. What
// cannot be read as an ELF object (not a regular file, not ELF, cut short)
// is estimated at kJobBaseBytes: its job ends before it holds more.
uint64_t estimateJobMemory(const std::string& path);

}  // namespace vantrel::elfparser
