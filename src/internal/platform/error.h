// Error values shared by every unit, defined at the bottom layer so the
// platform layer can return them too: a message text (part of the interface,
// users and callers see it verbatim) and, for system failures, the errno that
// caused it so callers can tell "does not exist" from other failures.
#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel::platform {

struct Error {
    std::string message;
    int sysErrno = 0;  // 0 when the error did not come from the operating system

    Error() = default;
    explicit Error(std::string msg, int err = 0) : message(std::move(msg)), sysErrno(err) {}

    const std::string& text() const { return message; }
    bool isNotExist() const { return sysErrno == ENOENT || sysErrno == ENOTDIR; }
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

}  // namespace vantrel::platform
