// Windows only: the console state that ReserveStandardDescriptors changes at
// start-up (the output code page and the output modes), put back on every
// way out.
#pragma once

namespace vantrel::platform {

// Puts the console's output code page and output modes back as they were
// before ReserveStandardDescriptors changed them; does nothing when it
// changed none. The normal exit calls it through atexit; the console-event
// handler, which ends the process without that exit work, calls it itself.
// Allocates nothing and takes no lock; calling it again does no harm.
void restoreStartupConsole() noexcept;

}  // namespace vantrel::platform
