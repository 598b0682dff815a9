/*
 * Reserves the standard descriptors and installs cleanup handlers, then returns the root command's
 * result as exit status.
 */
#include "cmd/root/root.h"
#include "internal/platform/cleanup.h"
#include "internal/platform/platform.h"

int main(int argc, char** argv) {
    // Before anything opens a file.
    vantrel::platform::ReserveStandardDescriptors();
    vantrel::platform::InstallCleanupHandlers();
    return vantrel::cmd::root::Execute(vantrel::platform::commandLineArguments(argc, argv));
}
