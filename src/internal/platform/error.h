// Error values shared by every unit, defined at the bottom layer so the
// platform layer can return them too: a message text (part of the interface,
// users see it verbatim) and what a caller decides on, never by reading the
// text: the errno that caused a system failure (so "does not exist" can be
// told from other failures), the operation and path it failed on, and a kind
// for the failures no errno names.
#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel::platform {

enum class ErrorKind {
    Other,
    NotRegularFile,  // a path that names a folder, FIFO, device or link where a file's bytes were wanted
};

struct Error {
    std::string message;
    int sysErrno = 0;  // 0 when the error did not come from the operating system
    std::string op;    // the operation that failed ("open", "write", ...), empty when the error names none
    std::string path;  // the path it failed on, empty when none
    ErrorKind kind = ErrorKind::Other;

    Error() = default;
    explicit Error(std::string msg, int err = 0) : message(std::move(msg)), sysErrno(err) {}

    const std::string& text() const { return message; }
    bool isNotExist() const { return sysErrno == ENOENT || sysErrno == ENOTDIR; }
    bool failedAt(std::string_view operation) const { return op == operation; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string msg, int err = 0) { return std::unexpected(Error(std::move(msg), err)); }

// "<op> <path>: <system message>", the shape of every file-system error text.
Error sysError(std::string_view op, std::string_view path, int err);
inline std::unexpected<Error> sysFail(std::string_view op, std::string_view path, int err) {
    return std::unexpected(sysError(op, path, err));
}

// How a refused non-regular file is worded: as an open failure (most
// callers) or naming the path alone (where the caller's own line says what
// was being done).
enum class NotRegularText { OpenPath, PathOnly };

// A path that is not a regular file, refused before its bytes are read.
Error notRegularFile(std::string_view path, NotRegularText text = NotRegularText::OpenPath);
inline std::unexpected<Error> notRegularFail(std::string_view path, NotRegularText text = NotRegularText::OpenPath) {
    return std::unexpected(notRegularFile(path, text));
}

}  // namespace vantrel::platform
