#include "internal/elfparser/writer.h"

namespace vantrel::elfparser {

// Placeholder until the writer lands.
void writeSymbolFile(const ElfParseOption&, const parsedElf&) {}

}  // namespace vantrel::elfparser
