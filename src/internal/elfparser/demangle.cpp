#include "internal/elfparser/demangle.h"

namespace vantrel::elfparser {

// Placeholder until the demangler lands.
void demangle(NameTable&, int32_t) {}

}  // namespace vantrel::elfparser
