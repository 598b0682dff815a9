// Display names for stored symbol names, from llvm-cxxfilt run in batches
// when the build carries one.
#pragma once

#include <cstdint>

#include "internal/elfparser/records.h"

namespace vantrel::elfparser {

// Rewrites demangled entries of `names` in place; never fails the job.
void demangle(NameTable& names, int32_t batchSize);

}  // namespace vantrel::elfparser
