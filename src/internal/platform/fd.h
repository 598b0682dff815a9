// An owned file descriptor: one owner, moved never copied, closed when the
// owner goes away. Close failures on that path are not reported; code that
// must report them (a close can be the first to say that written data never
// reached the disk) calls close().
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string_view>
#include <utility>

#include "internal/platform/error.h"

namespace vantrel::platform {

// The standard descriptors.
inline constexpr int kStdinFd = 0;
inline constexpr int kStdoutFd = 1;
inline constexpr int kStderrFd = 2;

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Hands the descriptor to the caller, who closes it from now on.
    int release() { return std::exchange(fd_, -1); }

    // Closes the descriptor now and reports how that went (the error carries
    // the errno; the caller names the file). Holds none afterwards, whatever
    // the outcome: a descriptor whose close failed is gone all the same.
    Status close();

    // Closes the descriptor held, if any, and takes fd in its place.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Writes all of data to fd, going on after partial and interrupted writes.
// Returns 0 once everything is written, else the errno of the write that
// failed (EIO for a write that took nothing), so each caller words its own
// error text.
int writeAll(int fd, std::string_view data);
// The same at file offset `at` onwards, leaving the file position alone.
int pwriteAll(int fd, std::string_view data, std::int64_t at);

}  // namespace vantrel::platform
