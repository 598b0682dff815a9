// Console-event clean-up. Windows tells a console program of Ctrl-C,
// Ctrl-Break, the closing of its console window, log-off and shut-down by
// calling a handler on a thread of its own, where ordinary code may run: the
// handler runs the interrupt hook, puts back the console state the program
// changed at start (code page, output modes), removes the registered paths
// itself and then ends the process.
// Ctrl-C and Ctrl-Break end it with status 130, as a shell reports an
// interrupted program; the other events with 129, as for a lost terminal.
// Windows ends a process a few seconds after such an event anyway, so the
// removal is done before the handler returns.
//
// The raw terminal of the prompts installs a handler of its own while it is
// open (handlers added later are asked first) and removes it when it closes;
// nothing is registered while a question is asked.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "internal/platform/cleanup.h"
#include "internal/platform/wide.h"
#include "internal/platform/win_console.h"
#include "internal/platform/win_fs.h"

namespace vantrel::platform {
namespace {

constexpr UINT kInterruptedStatus = 130;
constexpr UINT kHangUpStatus = 129;

// Set once an event is being handled.
std::atomic<bool> g_handling{false};

std::atomic<InterruptHook> g_interruptHook{nullptr};

// A registered path; a file registered with its identity is removed only
// while the path still names that file.
struct Registered {
    std::wstring path;
    bool checkIdentity = false;
    std::uint64_t volume = 0;
    std::uint64_t fileIndex = 0;
};

// The registered paths by registration number, in the wide long-path form
// taken when registered (later changes of the working directory don't
// move them).
std::mutex g_lock;
// Never destroyed, so an event during the process's exit finds it intact.
std::map<std::uint64_t, Registered>& registry() {
    static auto* paths = new std::map<std::uint64_t, Registered>();
    return *paths;
}

// Removes the file through the handle its identity was checked on, so no
// other file can take the name in between.
void removeIfSame(const Registered& entry) {
    const HANDLE h = ::CreateFileW(entry.path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h, &info) && info.dwVolumeSerialNumber == entry.volume &&
        ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) == entry.fileIndex) {
        FILE_DISPOSITION_INFO dispose{};
        dispose.DeleteFile = TRUE;
        ::SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose);
    }
    ::CloseHandle(h);
}
std::uint64_t g_nextId = 1;

BOOL WINAPI onConsoleEvent(DWORD event) {
    UINT status = 0;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: status = kInterruptedStatus; break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: status = kHangUpStatus; break;
        default: return FALSE;
    }
    // A second event while the first is handled waits for the first to end
    // the process.
    if (g_handling.exchange(true)) {
        ::Sleep(INFINITE);
        return TRUE;
    }
    // While the console still takes the control sequences the program
    // switched on.
    if (const InterruptHook hook = g_interruptHook.load()) hook();
    // The console goes on serving the shell: its code page and modes go back
    // first, before a long removal can outlast the grace Windows gives a
    // closing console (the exit work that does it otherwise is skipped here).
    restoreStartupConsole();
    {
        std::lock_guard lock(g_lock);
        for (const auto& [id, entry] : registry()) {
            if (entry.checkIdentity) {
                removeIfSame(entry);
            } else {
                (void)removeTreeWide(entry.path);
            }
        }
    }
    // At once, without the runtime's exit work: the other threads are still
    // running and may be inside it.
    ::TerminateProcess(::GetCurrentProcess(), status);
    return TRUE;
}

// A normal exit that races with an event being handled waits for the
// handler to end the process, so the removal is not cut short.
void waitForPendingCleanup() {
    if (g_handling.load()) ::Sleep(INFINITE);
}

}  // namespace

void InstallCleanupHandlers() {
    static bool installed = false;
    if (installed) return;
    if (::SetConsoleCtrlHandler(onConsoleEvent, TRUE) == 0) return;
    std::atexit(waitForPendingCleanup);
    installed = true;
}

void setInterruptHook(InterruptHook hook) { g_interruptHook.store(hook); }

CleanupRegistration::CleanupRegistration(std::string path) {
    Registered entry{toWidePath(path)};
    std::lock_guard lock(g_lock);
    id_ = g_nextId++;
    registry().emplace(id_, std::move(entry));
}

// The event handler takes the lock before it removes anything, so an
// event handled while `create` runs waits for the registration.
CleanupRegistration CleanupRegistration::ofCreated(const std::function<std::string()>& create) {
    CleanupRegistration reg;
    std::lock_guard lock(g_lock);
    const std::string path = create();
    if (path.empty()) return reg;
    reg.id_ = g_nextId++;
    registry().emplace(reg.id_, Registered{toWidePath(path)});
    return reg;
}

CleanupRegistration::CleanupRegistration(std::string path, const FileStat& identity) {
    Registered entry{toWidePath(path), true, identity.device, identity.inode};
    std::lock_guard lock(g_lock);
    id_ = g_nextId++;
    registry().emplace(id_, std::move(entry));
}

void CleanupRegistration::release() {
    if (id_ == 0) return;
    std::lock_guard lock(g_lock);
    registry().erase(id_);
    id_ = 0;
}

}  // namespace vantrel::platform
