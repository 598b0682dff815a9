#include "cmd/root/root.h"

#include <cstdio>

namespace vantrel::cmd::root {

// Placeholder until the command framework lands.
int Execute(int, char**) {
    std::puts("VANTREL CLI");
    return 0;
}

}  // namespace vantrel::cmd::root
