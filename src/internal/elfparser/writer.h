// The symbol file: six header lines, then one line per address range.
#pragma once

#include "internal/elfparser/records.h"

namespace vantrel::elfparser {

// Writes option.OutPath from the job's records; failures are only logged.
void writeSymbolFile(const ElfParseOption& option, const parsedElf& elf);

}  // namespace vantrel::elfparser
