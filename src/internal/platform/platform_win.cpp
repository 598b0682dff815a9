// Windows side of platform.h. Text crosses into the wide (UTF-16) calls at
// this edge; inside, everything stays UTF-8.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "internal/platform/ca_certificates.h"
#include "internal/platform/platform.h"
#include "internal/platform/wide.h"
#include "internal/platform/win_console.h"
#include "internal/platform/win_error.h"

namespace vantrel::platform {
namespace {

constexpr int kStandardDescriptors[] = {0, 1, 2};
constexpr int kStdout = 1;
constexpr int kStderr = 2;
// First size tried for the executable path; it grows as needed.
constexpr DWORD kInitialPathChars = 260;
// The file-access information class of NtQueryInformationFile: the access
// rights a handle was opened with.
constexpr int kFileAccessInformation = 8;

Error winError(std::string_view op, DWORD code) {
    const int err = errnoFromWin32(code);
    return Error(std::string(op) + ": " + std::strerror(err), err);
}

// The Win32 handle behind a C-runtime descriptor, nullopt when the
// descriptor is closed or has no handle (a process without a console gets
// descriptors 0 to 2 that stand for nothing).
std::optional<HANDLE> handleOf(int fd) {
    const intptr_t h = ::_get_osfhandle(fd);
    // -2 is what the runtime gives for a standard descriptor without a handle.
    if (h == -1 || h == -2 || h == 0) return std::nullopt;
    return reinterpret_cast<HANDLE>(h);
}

std::optional<std::wstring> environmentVariable(const wchar_t* name) {
    std::wstring value(kInitialPathChars, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        // 0 is also the length of a variable set to nothing.
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);  // n is the size needed, the terminating zero included
    }
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The console state the program changed at start, put back on the way out
// (restoreStartupConsole): the code page and the output modes belong to the
// console, which the shell that started the program goes on using. Written
// once at start, before any other thread or the console-event handler runs.
UINT g_savedOutputCodePage = 0;
struct savedMode {
    HANDLE handle = nullptr;
    DWORD mode = 0;
};
savedMode g_savedOutputModes[2];

// Lets the console take UTF-8 output and colour escape sequences.
void prepareConsoleOutput() {
    bool changed = false;
    const int outputs[] = {kStdout, kStderr};
    for (size_t i = 0; i < std::size(outputs); ++i) {
        const auto h = handleOf(outputs[i]);
        DWORD mode = 0;
        if (!h || ::GetConsoleMode(*h, &mode) == 0) continue;
        // When both are the same console, the second finds the mode set.
        const DWORD wanted = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
        if (wanted != mode && ::SetConsoleMode(*h, wanted) != 0) {
            g_savedOutputModes[i] = {*h, mode};
            changed = true;
        }
    }
    const UINT codePage = ::GetConsoleOutputCP();
    if (codePage != 0 && codePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8) != 0) {
        g_savedOutputCodePage = codePage;
        changed = true;
    }
    if (changed) std::atexit(restoreStartupConsole);
}

}  // namespace

void restoreStartupConsole() noexcept {
    for (const savedMode& saved : g_savedOutputModes) {
        if (saved.handle != nullptr) ::SetConsoleMode(saved.handle, saved.mode);
    }
    if (g_savedOutputCodePage != 0) ::SetConsoleOutputCP(g_savedOutputCodePage);
}

Result<std::string> executablePath() {
    std::wstring buf(kInitialPathChars, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::unexpected(winError("GetModuleFileNameW", ::GetLastError()));
        // A path cut to fit fills the whole buffer.
        if (n < buf.size()) return fromWide(std::wstring_view(buf.data(), n));
        buf.resize(buf.size() * 2);
    }
}

// The environment look-up of platform.h (declared there together with the
// file-system interface): wide on Windows, so any text comes through.
std::optional<std::string> getEnv(const std::string& name) {
    auto value = environmentVariable(toWide(name).c_str());
    if (!value) return std::nullopt;
    return fromWide(*value);
}

Result<std::string> currentDir() {
    std::wstring buf(kInitialPathChars, L'\0');
    for (;;) {
        const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
        if (n == 0) return std::unexpected(winError("getwd", ::GetLastError()));
        if (n < buf.size()) return fromWide(std::wstring_view(buf.data(), n));
        buf.resize(n);  // n is the size needed, the terminating zero included
    }
}

// Schannel checks peers against the system's certificate store.
Result<CaCertificates> caCertificates() { return CaCertificates{}; }

Result<std::string> homeDir() {
    if (auto profile = environmentVariable(L"USERPROFILE"); profile && !profile->empty()) return fromWide(*profile);
    auto drive = environmentVariable(L"HOMEDRIVE");
    auto path = environmentVariable(L"HOMEPATH");
    if (drive && path && !drive->empty() && !path->empty()) return fromWide(*drive + *path);
    return fail("%userprofile% is not defined");
}

bool isAbsolutePath(const std::string& path) {
    // "C:\dir" or "C:/dir"; "C:dir" is relative to the drive's own working
    // directory.
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && isSeparator(path[2])) return true;
    // "\\server\share\...", "\\?\..." and "\\.\..."; a single leading
    // separator is relative to the current drive.
    return path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]);
}

void ReserveStandardDescriptors() {
    for (const int fd : kStandardDescriptors) {
        if (handleOf(fd)) continue;
        const int got = ::_wopen(L"NUL", _O_RDONLY | _O_BINARY | _O_NOINHERIT);
        if (got >= 0 && got != fd) {
            ::_dup2(got, fd);
            ::_close(got);
        }
    }
    // Lines end in a single LF, whatever goes out.
    for (const int fd : kStandardDescriptors) ::_setmode(fd, _O_BINARY);
    prepareConsoleOutput();
}

bool isWritableDescriptor(int fd) {
    const auto h = handleOf(fd);
    if (!h) return false;
    // The access rights the handle was opened with. The call lives in
    // ntdll, which every process has loaded; asked for by name so the
    // program needs no import library for it.
    using queryFn = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);
    static const auto query = reinterpret_cast<queryFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    if (query == nullptr) return true;
    IO_STATUS_BLOCK status{};
    ACCESS_MASK access = 0;
    if (query(*h, &status, &access, sizeof access, kFileAccessInformation) < 0) {
        // Handles that are no files (a console on older systems): whether
        // they take output can't be asked, and writes will tell.
        return true;
    }
    return (access & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
}

bool isTerminal(int fd) {
    // A console answers GetConsoleMode; a pipe (also one that a terminal
    // emulator puts in place of a console) does not.
    const auto h = handleOf(fd);
    DWORD mode = 0;
    return h && ::GetConsoleMode(*h, &mode) != 0;
}

int terminalColumns(int fd) {
    // The visible window, not the (usually far wider) screen buffer: a line
    // longer than the window wraps on screen.
    const auto h = handleOf(fd);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!h || ::GetConsoleScreenBufferInfo(*h, &info) == 0) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    args.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) args.push_back(fromWide(wide[i]));
    ::LocalFree(wide);
    return args;
}

namespace {

// Image name of the process that started this one ("" when unknown).
std::wstring parentImageName() {
    const HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return {};
    const DWORD self = ::GetCurrentProcessId();
    DWORD parent = 0;
    std::vector<PROCESSENTRY32W> entries;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snap, &entry); more; more = ::Process32NextW(snap, &entry)) {
        if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
        entries.push_back(entry);
    }
    ::CloseHandle(snap);
    for (const auto& e : entries) {
        if (parent != 0 && e.th32ProcessID == parent) return e.szExeFile;
    }
    return {};
}

}  // namespace

bool startedFromDesktop() {
    // A console opened by the desktop for this program has it as its only
    // process; one opened from a shell has the shell too. Programs without a
    // console of their own (build agents, schedulers) that start us also make
    // a console with one process, so the parent must be the desktop shell too.
    DWORD ids[2];
    if (::GetConsoleProcessList(ids, static_cast<DWORD>(std::size(ids))) != 1) return false;
    return ::_wcsicmp(parentImageName().c_str(), L"explorer.exe") == 0;
}

}  // namespace vantrel::platform
