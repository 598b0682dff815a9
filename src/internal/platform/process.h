// Child processes and the temporary files they run from. Programs are
// started directly with an argument list, never through a shell.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/error.h"
#include "internal/platform/fd.h"

namespace vantrel::platform {

struct ProcessOutput {
    // Exit status; -1 when a signal ended the program. On Windows the exit
    // code as an int (a crash's status code, 0xC0000005 ..., is negative).
    int exitCode = 0;
    int termSignal = 0;  // the signal, when one ended it
    std::string stdoutData;

    bool succeeded() const { return exitCode == 0 && termSignal == 0; }
    // "exit status 3" or "signal: 9".
    std::string statusText() const {
        if (termSignal != 0) return "signal: " + std::to_string(termSignal);
        return "exit status " + std::to_string(exitCode);
    }
};

// Runs the program at `path` (not looked up in PATH) with `args` as its
// arguments. Its standard input is empty, its standard error discarded and
// its standard output captured. An error only when it could not be started
// or waited for; how it ended is in the result.
Result<ProcessOutput> runCapture(const std::string& path, const std::vector<std::string>& args);

// The directory for temporary files: $TMPDIR when set, else /tmp; made
// absolute against the working directory. On Windows the system's (%TMP%,
// %TEMP%, ...), without a trailing separator.
std::string tempDir();

// A new file created exclusively (never an existing one), readable and
// writable by the owner only, named prefix + random + suffix inside dir. (On
// Windows the file takes the access rules of its directory, which for the
// user's temporary directory admit the user only.)
// The object closes the file when it goes away but never removes it.
class TempFile {
public:
    static Result<TempFile> create(const std::string& dir, std::string_view prefix, std::string_view suffix);

    TempFile(TempFile&& other) noexcept = default;
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    ~TempFile() = default;

    const std::string& path() const { return path_; }
    bool isOpen() const { return fd_.valid(); }
    Status write(std::span<const uint8_t> data);
    Status close();

private:
    TempFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    UniqueFd fd_;
    std::string path_;
};

// A new scratch file in `dir`, readable and writable by the owner only, that
// nothing else can open and that goes away when it is closed or the process
// ends: removed at once on POSIX systems, deleted on close on Windows.
Result<UniqueFd> openScratchFile(const std::string& dir);

// Sets the permission bits of a file; removes a file (not a directory).
// Both are file-system calls (fs.h), defined with the others there.
Status setPermissions(const std::string& path, unsigned mode);
Status removeFile(const std::string& path);

}  // namespace vantrel::platform
