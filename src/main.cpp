#include "cmd/root/root.h"
#include "internal/platform/cleanup.h"

int main(int argc, char** argv) {
    vantrel::platform::InstallCleanupHandlers();
    return vantrel::cmd::root::Execute(argc, argv);
}
