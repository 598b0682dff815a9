// Windows side of process.h: CreateProcessW with a command line quoted so
// that the child's CommandLineToArgvW (what its C runtime uses) gives back
// exactly the argument list, and handles passed by an explicit list so that
// nothing else of this process leaks into the child.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>
#include <thread>

#include "internal/platform/fs.h"
#include "internal/platform/process.h"
#include "internal/platform/random.h"
#include "internal/platform/wide.h"
#include "internal/platform/win_error.h"

namespace vantrel::platform {
namespace {

// Random characters in a temporary file name (from an alphabet without
// letter case, as Windows names ignore it).
constexpr size_t kRandomNameChars = 12;
// A file just written may be held for a moment by a scanner that looks at
// new executables; starting it is tried again a few times, waiting longer
// each time.
constexpr int kStartRetries = 8;

int lastErrno() { return errnoFromWin32(::GetLastError()); }

// Closes a handle when it goes away.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    void reset() {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

// The attribute list of STARTUPINFOEXW holding the handles to inherit.
class AttributeList {
public:
    explicit AttributeList(std::span<HANDLE> handles) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (::InitializeProcThreadAttributeList(list, 1, 0, &size) == 0) return;
        list_ = list;
        if (::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                        handles.size_bytes(), nullptr, nullptr) == 0) {
            error_ = ::GetLastError();
        }
    }
    ~AttributeList() {
        if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
    }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;

    // The list, nullptr when it could not be made (GetLastError then tells why).
    LPPROC_THREAD_ATTRIBUTE_LIST get() const {
        if (list_ == nullptr || error_ != 0) {
            ::SetLastError(error_ != 0 ? error_ : ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return list_;
    }

private:
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    DWORD error_ = 0;
};

// One argument in the form CommandLineToArgvW reads back unchanged: quoted
// when empty or holding blanks or quotes; inside quotes, a quote is escaped
// with a backslash and the backslashes right before a quote (the closing
// one included) are doubled. Other backslashes stand for themselves.
void appendQuoted(std::wstring& line, std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        line.append(arg);
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The program name is read by other rules: up to the next quote, with no
// escapes at all. A path holds no quotes, so quoting it whole is enough.
void appendProgramName(std::wstring& line, std::wstring_view path) {
    if (!path.empty() && path.find_first_of(L" \t") == std::wstring_view::npos) {
        line.append(path);
        return;
    }
    line.append(L"\"").append(path).append(L"\"");
}

std::wstring nativeSlashes(std::string_view path) {
    std::wstring wide = toWide(path);
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    return wide;
}

// The path for CreateProcessW: the plain form where it fits (the call takes
// the long form only on some systems), the long form where it must.
std::wstring programPath(const std::string& path) {
    std::wstring plain = nativeSlashes(path);
    return plain.size() < MAX_PATH ? plain : toWidePath(path);
}

UniqueHandle openNul(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return UniqueHandle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool endsInSeparator(std::string_view path) { return !path.empty() && (path.back() == '\\' || path.back() == '/'); }

}  // namespace

Result<ProcessOutput> runCapture(const std::string& path, const std::vector<std::string>& args) {
    std::wstring commandLine;
    appendProgramName(commandLine, nativeSlashes(path));
    for (const std::string& arg : args) {
        commandLine += L' ';
        appendQuoted(commandLine, toWide(arg));
    }

    // Only the child's ends are inheritable, and only those listed below are
    // inherited, whatever other threads create meanwhile.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle readEnd;
    UniqueHandle writeEnd;
    if (::CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0) == 0) return sysFail("pipe", path, lastErrno());
    if (::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0) == 0) return sysFail("pipe", path, lastErrno());
    UniqueHandle nulIn = openNul(GENERIC_READ);
    UniqueHandle nulErr = openNul(GENERIC_WRITE);
    if (nulIn.get() == INVALID_HANDLE_VALUE || nulErr.get() == INVALID_HANDLE_VALUE) {
        return sysFail("open", "NUL", lastErrno());
    }

    HANDLE inherited[] = {nulIn.get(), writeEnd.get(), nulErr.get()};
    AttributeList attributes(inherited);
    STARTUPINFOEXW start{};
    start.StartupInfo.cb = sizeof start;
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    start.StartupInfo.hStdInput = nulIn.get();
    start.StartupInfo.hStdOutput = writeEnd.get();
    start.StartupInfo.hStdError = nulErr.get();
    start.lpAttributeList = attributes.get();
    if (start.lpAttributeList == nullptr) return sysFail("fork/exec", path, lastErrno());

    const std::wstring program = programPath(path);
    PROCESS_INFORMATION child{};
    for (int attempt = 0;; ++attempt) {
        // CreateProcessW may write into the command line.
        std::wstring line = commandLine;
        // The child needs no console (its standard handles are given), and
        // none pops up when this process has none either.
        const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW;
        if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                             &start.StartupInfo, &child) != 0) {
            break;
        }
        const DWORD code = ::GetLastError();
        if (code != ERROR_SHARING_VIOLATION || attempt == kStartRetries) {
            return sysFail("fork/exec", path, errnoFromWin32(code));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1 << attempt));
    }
    UniqueHandle process(child.hProcess);
    ::CloseHandle(child.hThread);
    // The child holds its own copies now; the pipe ends when the child's goes.
    writeEnd.reset();
    nulIn.reset();
    nulErr.reset();

    ProcessOutput out;
    char buf[65536];
    int readErr = 0;
    for (;;) {
        DWORD n = 0;
        if (::ReadFile(readEnd.get(), buf, sizeof buf, &n, nullptr) == 0) {
            const DWORD code = ::GetLastError();
            if (code != ERROR_BROKEN_PIPE) readErr = errnoFromWin32(code);
            break;
        }
        // A zero-byte read is a zero-byte write of the child, not the end.
        out.stdoutData.append(buf, n);
    }
    // Closing the pipe first lets a child that still writes see it end.
    readEnd.reset();

    if (::WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED) return sysFail("wait", path, lastErrno());
    DWORD exitCode = 0;
    if (::GetExitCodeProcess(process.get(), &exitCode) == 0) return sysFail("wait", path, lastErrno());
    if (readErr != 0) return sysFail("read output of", path, readErr);
    // Status codes of a crash (0xC0000005 ...) come out negative, as the
    // runtime reports them.
    out.exitCode = static_cast<int>(exitCode);
    return out;
}

std::string tempDir() {
    // GetTempPathW: %TMP%, %TEMP%, the profile or the Windows directory,
    // always absolute and ending in a separator.
    std::wstring buf(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD n = ::GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
        if (n == 0) return ".";
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(n);
    }
    std::string dir = fromWide(buf);
    // "C:\" stays as it is: without its separator it would name the drive's
    // working directory.
    while (endsInSeparator(dir) && !(dir.size() == 3 && dir[1] == ':')) dir.pop_back();
    return dir.empty() ? std::string(".") : dir;
}

namespace {

// A handle just made (CREATE_NEW) as a descriptor that owns it; a failure
// closes the handle, and removes the file when asked to.
Result<UniqueFd> ownHandle(HANDLE h, const std::string& path, bool removeOnFailure) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd >= 0) return UniqueFd(fd);
    const int err = errno;
    ::CloseHandle(h);
    if (removeOnFailure) ::DeleteFileW(toWidePath(path).c_str());
    return sysFail("open", path, err);
}

std::string withSeparator(const std::string& dir) {
    std::string base = dir;
    if (!base.empty() && !endsInSeparator(base)) base += '\\';
    return base;
}

}  // namespace

Result<TempFile> TempFile::create(const std::string& dir, std::string_view prefix, std::string_view suffix) {
    const std::string base = withSeparator(dir);
    std::string shown = base;
    shown.append(prefix).append("*").append(suffix);
    auto made = createUniquelyNamed(
        base + std::string(prefix), suffix, kRandomNameChars, shown, [](const std::string& path) -> Result<UniqueFd> {
            // Never an existing file; not inherited by children; others may read
            // it (it is run from here) and delete it, but not write it.
            HANDLE h =
                ::CreateFileW(toWidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) return sysFail("open", path, errnoFromWin32(::GetLastError()));
            return ownHandle(h, path, true);
        });
    if (!made) return std::unexpected(made.error());
    return TempFile(std::move(made->fd), std::move(made->path));
}

Result<UniqueFd> openScratchFile(const std::string& dir) {
    const std::string base = withSeparator(dir);
    auto made = createUniquelyNamed(base + "vantrel-scratch-", ".tmp", kRandomNameChars, base + "vantrel-scratch-*.tmp",
                                    [](const std::string& path) -> Result<UniqueFd> {
                                        // Shared with nobody, deleted when the last handle closes.
                                        HANDLE h = ::CreateFileW(
                                            toWidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
                                        if (h == INVALID_HANDLE_VALUE)
                                            return sysFail("open", path, errnoFromWin32(::GetLastError()));
                                        return ownHandle(h, path, false);
                                    });
    if (!made) return std::unexpected(made.error());
    return std::move(made->fd);
}

}  // namespace vantrel::platform
