// Windows only: a console event that ends the program (Ctrl-C, Ctrl-Break,
// the console window closing) leaves the console as the program found it, as
// a normal exit does, and removes the registered paths. The test starts this
// test binary again as a child on the same console; the child prepares the
// console as main does, registers a folder for removal and waits; the test
// types Ctrl-C into the console (or sends Ctrl-Break, or closes the window)
// and checks the child's exit status, the folder, the console's code page
// and output mode, and that the child's interrupt hook ran while the console
// still took control sequences. It needs a console (under Wine a
// pseudo-terminal, see scripts/test-windows.sh) and is skipped without one.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "internal/platform/cleanup.h"
#include "internal/platform/platform.h"
#include "internal/platform/wide.h"
#include "internal/util/file.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

// Tells the child (in its environment) where to work; unset, the child's
// test is skipped.
constexpr const char* kChildDirVariable = "VANTREL_TEST_CONSOLE_CHILD_DIR";
constexpr const char* kChildTest = "WindowsConsoleEventChild.DISABLED_WaitsForTheEvent";
// Any code page but UTF-8, which the child switches to.
constexpr UINT kStartCodePage = 437;
constexpr DWORD kInterruptedStatus = 130;
constexpr DWORD kHangUpStatus = 129;
constexpr auto kWaitLimit = std::chrono::seconds(60);
constexpr auto kPollPause = std::chrono::milliseconds(50);

// Where the child's interrupt hook leaves its mark: "vt" when the console
// still took control sequences as the hook ran, "plain" when not.
std::wstring g_hookMark;

void markInterrupt() noexcept {
    const HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    const bool vt = out != INVALID_HANDLE_VALUE && ::GetConsoleMode(out, &mode) != 0 &&
                    (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    const HANDLE mark = ::CreateFileW(g_hookMark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (mark == INVALID_HANDLE_VALUE) return;
    const std::string_view text = vt ? "vt" : "plain";
    DWORD written = 0;
    ::WriteFile(mark, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(mark);
}

// The child's side, run only when the test below starts it: what main does
// first, then a registered folder and an interrupt hook, then a wait for the
// event.
TEST(WindowsConsoleEventChild, DISABLED_WaitsForTheEvent) {
    const auto dir = getEnv(kChildDirVariable);
    if (!dir) GTEST_SKIP() << "started by WindowsConsoleEvent only";
    ReserveStandardDescriptors();
    InstallCleanupHandlers();
    g_hookMark = toWidePath(*dir + "\\hook");
    setInterruptHook(markInterrupt);
    const std::string created = *dir + "\\created";
    ASSERT_TRUE(::test_support::writeFile(created + "\\inner\\file.txt", "x"));
    CleanupRegistration registration(created);
    ASSERT_TRUE(::test_support::writeFile(*dir + "\\ready", ""));
    std::this_thread::sleep_for(kWaitLimit);
    FAIL() << "no console event came";
}

// A console handle by its device name ("CONIN$", "CONOUT$"), closed when
// the object goes.
struct ConsoleHandle {
    HANDLE h;
    explicit ConsoleHandle(const wchar_t* name)
        : h(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr)) {}
    ~ConsoleHandle() {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    ConsoleHandle(const ConsoleHandle&) = delete;
    ConsoleHandle& operator=(const ConsoleHandle&) = delete;
};

struct ConsoleState {
    UINT codePage = 0;
    DWORD outputMode = 0;
    bool operator==(const ConsoleState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ConsoleState& s) {
    return os << "code page " << s.codePage << ", output mode 0x" << std::hex << s.outputMode << std::dec;
}

bool readConsole(const ConsoleHandle& out, ConsoleState& state) {
    state.codePage = ::GetConsoleOutputCP();
    return state.codePage != 0 && ::GetConsoleMode(out.h, &state.outputMode) != 0;
}

bool writeConsole(const ConsoleHandle& out, const ConsoleState& state) {
    return ::SetConsoleOutputCP(state.codePage) != 0 && ::SetConsoleMode(out.h, state.outputMode) != 0;
}

// Ctrl-C as typed: with processed input the console turns it into the
// event for every process on it.
bool typeCtrlC(HANDLE) {
    ConsoleHandle in(L"CONIN$");
    if (in.h == INVALID_HANDLE_VALUE) return false;
    INPUT_RECORD key{};
    key.EventType = KEY_EVENT;
    key.Event.KeyEvent.bKeyDown = TRUE;
    key.Event.KeyEvent.wRepeatCount = 1;
    key.Event.KeyEvent.wVirtualKeyCode = 'C';
    key.Event.KeyEvent.uChar.UnicodeChar = L'C' - L'@';
    key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    DWORD written = 0;
    return ::WriteConsoleInputW(in.h, &key, 1, &written) != 0 && written == 1;
}

// The console window closing, which Wine cannot produce: Windows tells each
// process on the console by starting a thread in it at kernel32's
// CtrlRoutine with the event; so does this, in the child.
bool closeConsoleWindow(HANDLE child) {
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
    if (routine == nullptr) return false;
    const HANDLE thread = ::CreateRemoteThread(
        child, nullptr, 0, routine, reinterpret_cast<void*>(static_cast<uintptr_t>(CTRL_CLOSE_EVENT)), 0, nullptr);
    if (thread == nullptr) return false;
    ::CloseHandle(thread);
    return true;
}

// This process lets the event pass (to the child); the default handler
// would end it.
BOOL WINAPI ignoreEvent(DWORD) { return TRUE; }

struct ConsoleEventCase {
    const char* name;
    bool (*send)(HANDLE child);
    DWORD status;  // the child's exit status
};

class WindowsConsoleEvent : public ::testing::TestWithParam<ConsoleEventCase> {};

INSTANTIATE_TEST_SUITE_P(Events, WindowsConsoleEvent,
                         ::testing::Values(ConsoleEventCase{"CtrlC", typeCtrlC, kInterruptedStatus},
                                           ConsoleEventCase{"WindowClosed", closeConsoleWindow, kHangUpStatus}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_P(WindowsConsoleEvent, PutsTheConsoleBackAndRemovesRegisteredPaths) {
    const ConsoleHandle out(L"CONOUT$");
    ConsoleState original;
    if (out.h == INVALID_HANDLE_VALUE || !readConsole(out, original)) {
        GTEST_SKIP() << "no console (run in a terminal; under Wine in a pseudo-terminal)";
    }
    // The state the child finds: neither UTF-8 nor escape sequences.
    const ConsoleState start{kStartCodePage,
                             original.outputMode & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING)};
    ASSERT_TRUE(writeConsole(out, start));
    struct Restore {
        const ConsoleHandle& out;
        const ConsoleState& state;
        ~Restore() { writeConsole(out, state); }
    } restore{out, original};

    ::test_support::TempDir tmp;
    const std::string created = tmp.path() + "\\created";
    ASSERT_TRUE(::SetEnvironmentVariableW(toWide(kChildDirVariable).c_str(), toWide(tmp.path()).c_str()));
    ASSERT_TRUE(::SetConsoleCtrlHandler(ignoreEvent, TRUE));
    struct Undo {
        ~Undo() {
            ::SetConsoleCtrlHandler(ignoreEvent, FALSE);
            ::SetEnvironmentVariableW(toWide(kChildDirVariable).c_str(), nullptr);
        }
    } undo;

    wchar_t self[MAX_PATH];
    const DWORD selfLen = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_TRUE(selfLen > 0 && selfLen < MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self, selfLen) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" +
                           toWide(kChildTest);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(
        ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
        << ::GetLastError();
    ::CloseHandle(child.hThread);
    struct Reap {
        HANDLE process;
        ~Reap() {
            // A child that outlived a failed check goes too.
            ::TerminateProcess(process, 1);
            ::CloseHandle(process);
        }
    } reap{child.hProcess};

    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!util::FileExists(tmp.path() + "\\ready")) {
        ASSERT_EQ(::WaitForSingleObject(child.hProcess, 0), WAIT_TIMEOUT) << "the child ended before it was ready";
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the child never got ready";
        std::this_thread::sleep_for(kPollPause);
    }
    ConsoleState during;
    ASSERT_TRUE(readConsole(out, during));
    // Else the test would prove nothing.
    ASSERT_EQ(during.codePage, static_cast<UINT>(CP_UTF8)) << "the child did not switch the console to UTF-8";
    ASSERT_TRUE(util::DirExists(created));

    ASSERT_TRUE(GetParam().send(child.hProcess)) << ::GetLastError();
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kWaitLimit).count();
    ASSERT_EQ(::WaitForSingleObject(child.hProcess, static_cast<DWORD>(limit)), WAIT_OBJECT_0)
        << "the child did not end on the event";
    DWORD status = 0;
    ASSERT_TRUE(::GetExitCodeProcess(child.hProcess, &status));
    EXPECT_EQ(status, GetParam().status);
    EXPECT_FALSE(util::DirExists(created));
    // The hook ran, before the console's modes went back (the status line is
    // erased with control sequences).
    EXPECT_EQ(::test_support::readFile(tmp.path() + "\\hook"), "vt");
    ConsoleState after;
    ASSERT_TRUE(readConsole(out, after));
    EXPECT_EQ(after, start);
}

}  // namespace
}  // namespace vantrel::platform
