// The parts of process.h that are the same on every system.
#include "internal/platform/process.h"

namespace vantrel::platform {

std::string ProcessOutput::statusText() const {
    if (termSignal != 0) return "signal: " + std::to_string(termSignal);
    return "exit status " + std::to_string(exitCode);
}

}  // namespace vantrel::platform
