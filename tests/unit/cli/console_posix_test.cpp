// Standard descriptors pointed elsewhere with dup2, and /dev/full.
#include "internal/cli/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "test_support/temp_dir.h"

namespace vantrel::cli {
namespace {

// Points a standard descriptor at `path` for the life of the object. Test
// assertions print to standard output, so they belong after it is gone.
class Redirect {
public:
    Redirect(int fd, std::FILE* stream, const std::string& path) : fd_(fd), stream_(stream) {
        std::cout.flush();
        std::fflush(stream_);
        saved_ = ::dup(fd_);
        const int target = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ok_ = saved_ >= 0 && target >= 0 && ::dup2(target, fd_) == fd_;
        if (target >= 0) ::close(target);
    }
    ~Redirect() {
        std::cout.flush();
        std::fflush(stream_);
        std::clearerr(stream_);
        std::cout.clear();
        if (saved_ >= 0) {
            ::dup2(saved_, fd_);
            ::close(saved_);
        }
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_;
    std::FILE* stream_;
    int saved_ = -1;
    bool ok_ = false;
};

// Help texts go through std::cout and std::cerr, results through the console
// functions: both must come out in the order they were made, byte for byte.
TEST(CommandConsole, KeepsOrderWithTheStandardStreams) {
    test_support::TempDir dir;
    bool redirected = false;
    {
        Redirect out(STDOUT_FILENO, stdout, dir.at("out"));
        Redirect err(STDERR_FILENO, stderr, dir.at("err"));
        redirected = out.ok() && err.ok();
        std::cout << "help\n";
        writeOut(std::string_view("a\0b\n", 4));
        writeOut("");
        std::cout << "more help\n";
        writeErr("failed\n");
        std::cerr << "Error: x\n";
        writeErr("again\n");
    }
    ASSERT_TRUE(redirected);
    EXPECT_EQ(dir.read("out"), std::string("help\na\0b\nmore help\n", 19));
    EXPECT_EQ(dir.read("err"), "failed\nError: x\nagain\n");
}

// A write that fails is not reported by the call: it must stay on the stream,
// where the end of the run finds it and fails the run.
TEST(CommandConsole, LostOutputStaysOnTheStream) {
    bool redirected = false;
    bool flagged = false;
    {
        Redirect out(STDOUT_FILENO, stdout, "/dev/full");
        redirected = out.ok();
        writeOut("Release r created successfully.\n");
        flagged = std::ferror(stdout) != 0;
    }
    ASSERT_TRUE(redirected);
    EXPECT_TRUE(flagged);
}

}  // namespace
}  // namespace vantrel::cli
