// Removal of what a run created when the run is cut short by a signal
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE; on Windows a console event: Ctrl-C,
// Ctrl-Break, the window closed, log-off, shut-down): registered paths are
// removed, then the process ends with the signal's usual status (130 for
// Ctrl-C and Ctrl-Break on Windows, 129 for the others). Normal ways out remove their
// own paths; the registration only covers interruption. A signal ignored
// when the process started (nohup, a background job of a shell) stays
// ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "internal/platform/fs.h"

namespace vantrel::platform {

// Installs the handlers. Called once from main before any other thread starts.
void InstallCleanupHandlers();

// Work of a higher layer for the end of an interrupted run (the status line
// at the terminal is taken down), run once before the registered paths are
// removed: on the clean-up thread, on Windows on the console-event thread.
// Other threads may be parked in a signal handler holding locks meanwhile,
// so the hook allocates nothing and waits for no lock without a limit. The
// last one set is run.
using InterruptHook = void (*)() noexcept;
void setInterruptHook(InterruptHook hook);

// A registered directory tree or file, removed if a signal ends the process
// while the registration lives. Move-only.
class CleanupRegistration {
public:
    CleanupRegistration() = default;
    explicit CleanupRegistration(std::string path);
    // A file that is removed only while the path still names the file
    // `identity` describes: a file another process has put there since is
    // left alone.
    CleanupRegistration(std::string path, const FileStat& identity);
    ~CleanupRegistration();
    CleanupRegistration(CleanupRegistration&& other) noexcept;
    CleanupRegistration& operator=(CleanupRegistration&& other) noexcept;
    CleanupRegistration(const CleanupRegistration&) = delete;
    CleanupRegistration& operator=(const CleanupRegistration&) = delete;

    // Runs `create`, which makes a file or folder and returns its path (or
    // an empty text when it made nothing), and registers that path in the
    // same step: a signal that arrives meanwhile finds it registered.
    static CleanupRegistration ofCreated(const std::function<std::string()>& create);

    // Forgets the path without removing it (the owner removes or keeps it).
    void release();

private:
    std::uint64_t id_ = 0;
};

}  // namespace vantrel::platform
