// One ELF shared object into one symbol file: build ID, function symbols,
// merged DWARF line rows, demangled names.
#pragma once

#include "internal/elfparser/records.h"
#include "internal/util/error.h"

namespace vantrel::elfparser {

// The whole job; no error once the symbol file step was reached.
util::Status Parse(const ElfParseOption& option);

}  // namespace vantrel::elfparser
