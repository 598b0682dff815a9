// Windows side of terminal.h: the console in raw mode. Key presses are read
// as console input records and handed out as the bytes a Linux terminal
// sends for them (UTF-8 text, 0x03 for Ctrl-C, "ESC [ A" for arrow up), so
// the key decoding of the prompts is the same on both systems.
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "internal/platform/terminal.h"
#include "internal/platform/wide.h"
#include "internal/platform/win_error.h"

namespace vantrel::platform {
namespace {

constexpr int kIn = 0;
constexpr int kOut = 1;
constexpr int kDefaultWidth = 80;
constexpr std::string_view kShowCursor = "\x1b[?25h";
// Input records read per call.
constexpr DWORD kRecordBatch = 32;
constexpr wchar_t kReplacementChar = 0xFFFD;
constexpr size_t kMaxWriteChars = 8192;

// The terminal's state; only one RawTerminal exists at a time.
std::atomic<bool> g_active{false};
HANDLE g_in = nullptr;
HANDLE g_out = nullptr;
DWORD g_savedInMode = 0;
DWORD g_savedOutMode = 0;
// Signalled by Ctrl-Break (and a Ctrl-C sent by another program): the
// pending read ends with "interrupt", as SIGINT does on Linux.
HANDLE g_interrupt = nullptr;
// Bytes of keys read but not handed out yet.
std::string g_pending;
size_t g_pendingAt = 0;
// The first half of a character outside the basic plane, until its second
// half arrives.
wchar_t g_highSurrogate = 0;

// What the console sends for keys without a character when it does not
// translate them itself (systems without virtual-terminal input).
struct keySequence {
    WORD virtualKey;
    std::string_view bytes;
};
constexpr keySequence kKeySequences[] = {
    {VK_UP, "\x1b[A"},   {VK_DOWN, "\x1b[B"}, {VK_RIGHT, "\x1b[C"},   {VK_LEFT, "\x1b[D"},
    {VK_HOME, "\x1b[H"}, {VK_END, "\x1b[F"},  {VK_DELETE, "\x1b[3~"},
};

std::optional<HANDLE> consoleHandle(int fd) {
    const intptr_t h = ::_get_osfhandle(fd);
    DWORD mode = 0;
    if (h == -1 || h == -2 || h == 0 || ::GetConsoleMode(reinterpret_cast<HANDLE>(h), &mode) == 0) {
        return std::nullopt;
    }
    return reinterpret_cast<HANDLE>(h);
}

Status writeConsole(std::string_view text) {
    const std::wstring wide = toWide(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
        // Pieces the console takes on every system, never split inside a
        // character.
        size_t chunk = std::min(rest.size(), kMaxWriteChars);
        if (chunk < rest.size() && IS_HIGH_SURROGATE(rest[chunk - 1])) --chunk;
        DWORD written = 0;
        if (::WriteConsoleW(g_out, rest.data(), static_cast<DWORD>(chunk), &written, nullptr) == 0) {
            const int err = errnoFromWin32(::GetLastError());
            return fail("write: output", err);
        }
        if (written == 0) return fail("write: output", EIO);
        rest.remove_prefix(written);
    }
    return {};
}

void restoreConsole() {
    // The cursor is shown while escape sequences still work.
    (void)writeConsole(kShowCursor);
    ::SetConsoleMode(g_in, g_savedInMode);
    ::SetConsoleMode(g_out, g_savedOutMode);
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: ::SetEvent(g_interrupt); return TRUE;
        default:
            // The window closes or the session ends: the console goes back
            // to how it was, and the next handler ends the process.
            if (g_active.load()) restoreConsole();
            return FALSE;
    }
}

void appendUtf16(wchar_t c) {
    wchar_t units[2];
    size_t n = 0;
    if (IS_HIGH_SURROGATE(c)) {
        if (g_highSurrogate != 0) units[n++] = kReplacementChar;
        g_highSurrogate = c;
    } else if (IS_LOW_SURROGATE(c)) {
        if (g_highSurrogate != 0) {
            units[n++] = g_highSurrogate;
            units[n++] = c;
        } else {
            units[n++] = kReplacementChar;
        }
        g_highSurrogate = 0;
    } else {
        if (g_highSurrogate != 0) {
            g_pending += fromWide(std::wstring_view(&kReplacementChar, 1));
            g_highSurrogate = 0;
        }
        units[n++] = c;
    }
    if (n > 0) g_pending += fromWide(std::wstring_view(units, n));
}

// Adds the bytes of one input record to the pending ones. Only key presses
// count; mouse, focus and size changes are no input.
void takeRecord(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT) return;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    const wchar_t c = key.uChar.UnicodeChar;
    // A character typed as Alt + digits arrives when Alt is let go.
    const bool altComposed = !key.bKeyDown && key.wVirtualKeyCode == VK_MENU && c != 0;
    if (!key.bKeyDown && !altComposed) return;
    const WORD repeat = key.wRepeatCount > 0 ? key.wRepeatCount : 1;
    for (WORD i = 0; i < repeat; ++i) {
        if (c != 0) {
            appendUtf16(c);
            continue;
        }
        for (const keySequence& seq : kKeySequences) {
            if (seq.virtualKey == key.wVirtualKeyCode) g_pending.append(seq.bytes);
        }
    }
}

}  // namespace

Result<std::unique_ptr<RawTerminal>> RawTerminal::open() {
    if (g_active.load()) return fail("terminal is already in use");
    const auto in = consoleHandle(kIn);
    const auto out = consoleHandle(kOut);
    if (!in || !out) return fail(std::string(kNotATerminal), ENOTTY);
    DWORD inMode = 0;
    DWORD outMode = 0;
    if (::GetConsoleMode(*in, &inMode) == 0 || ::GetConsoleMode(*out, &outMode) == 0) {
        return fail(std::string(kNotATerminal), ENOTTY);
    }
    // Keys one by one, without echo, and Ctrl-C as a character. With
    // virtual-terminal input the console itself sends arrow keys as escape
    // sequences; systems without it refuse the flag and get them translated
    // here.
    const DWORD raw = inMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    if (::SetConsoleMode(*in, raw | ENABLE_VIRTUAL_TERMINAL_INPUT) == 0 && ::SetConsoleMode(*in, raw) == 0) {
        return fail(std::string(kNotATerminal), errnoFromWin32(::GetLastError()));
    }
    // The prompts draw with escape sequences.
    ::SetConsoleMode(*out, outMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);

    g_interrupt = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (g_interrupt == nullptr) {
        const int err = errnoFromWin32(::GetLastError());
        ::SetConsoleMode(*in, inMode);
        ::SetConsoleMode(*out, outMode);
        return fail("CreateEvent: interrupt channel", err);
    }
    g_in = *in;
    g_out = *out;
    g_savedInMode = inMode;
    g_savedOutMode = outMode;
    g_pending.clear();
    g_pendingAt = 0;
    g_highSurrogate = 0;
    g_active.store(true);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    return std::unique_ptr<RawTerminal>(new RawTerminal());
}

RawTerminal::~RawTerminal() {
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    restoreConsole();
    g_active.store(false);
    ::CloseHandle(g_interrupt);
    g_interrupt = nullptr;
    g_pending.clear();
    g_pendingAt = 0;
}

Result<std::optional<unsigned char>> RawTerminal::readByte(int timeoutMs) {
    const ULONGLONG deadline = timeoutMs >= 0 ? ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs) : 0;
    for (;;) {
        if (g_pendingAt < g_pending.size()) {
            const auto c = static_cast<unsigned char>(g_pending[g_pendingAt++]);
            if (g_pendingAt == g_pending.size()) {
                g_pending.clear();
                g_pendingAt = 0;
            }
            return std::optional<unsigned char>{c};
        }
        DWORD wait = INFINITE;
        if (timeoutMs >= 0) {
            const ULONGLONG now = ::GetTickCount64();
            wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        // The interrupt first, as on Linux.
        const HANDLE handles[] = {g_interrupt, g_in};
        const DWORD got = ::WaitForMultipleObjects(2, handles, FALSE, wait);
        if (got == WAIT_OBJECT_0) return fail("interrupt");
        if (got == WAIT_TIMEOUT) return std::optional<unsigned char>{};
        if (got != WAIT_OBJECT_0 + 1) return fail("poll: input", errnoFromWin32(::GetLastError()));
        INPUT_RECORD records[kRecordBatch];
        DWORD n = 0;
        if (::ReadConsoleInputW(g_in, records, kRecordBatch, &n) == 0) {
            const DWORD code = ::GetLastError();
            // The console went away.
            if (code == ERROR_BROKEN_PIPE || code == ERROR_INVALID_HANDLE) return fail("EOF");
            return fail("read: input", errnoFromWin32(code));
        }
        for (DWORD i = 0; i < n; ++i) takeRecord(records[i]);
    }
}

Status RawTerminal::write(std::string_view text) { return writeConsole(text); }

int RawTerminal::width() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(g_out, &info) != 0) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return kDefaultWidth;
}

}  // namespace vantrel::platform
