// Child processes through /bin/sh, signals, POSIX modes and TMPDIR.
#include "internal/platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(RunCapture, CapturesStdoutAndExitStatus) {
    // The doubled backslash leaves \n for the shell's printf to turn into a newline. A non-zero
    // exit still gives a value, not an error: runCapture fails when the program can't be started,
    // while the exit status is for the caller to check.
    auto r = runCapture("/bin/sh", {"-c", "printf 'a\\nb'; echo hidden >&2; exit 3"});
    ASSERT_TRUE(r) << r.error().message;
    // The exact match also proves that "hidden", sent to stderr, is not mixed into the captured
    // output.
    EXPECT_EQ(r->stdoutData, "a\nb");
    EXPECT_EQ(r->exitCode, 3);
    EXPECT_FALSE(r->succeeded());
    EXPECT_EQ(r->statusText(), "exit status 3");
}

TEST(RunCapture, ArgumentsReachTheProgramUnchanged) {
    test_support::TempDir dir;
    const std::string marker = dir.at("touched");
    // With sh -c, the word after the script becomes $0, so "$@" starts at "a b". The script prints
    // a bar after each argument, which makes the empty one visible as two bars in a row.
    const std::vector<std::string> args = {
        "-c", "printf '%s|' \"$@\"", "sh", "a b", "$(touch " + marker + ")", ";", "*", "", "'\"\\"};
    auto r = runCapture("/bin/sh", args);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdoutData, "a b|$(touch " + marker + ")|;|*||'\"\\|");
    EXPECT_TRUE(r->succeeded());
    // The marker would exist if anything on the way had run the command substitution.
    EXPECT_FALSE(fs::exists(marker));
}

TEST(RunCapture, StdinIsEmpty) {
    // Without arguments cat copies stdin until it ends, so an inherited terminal would make this
    // test wait for typing.
    auto r = runCapture("/bin/cat", {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdoutData, "");
    EXPECT_EQ(r->exitCode, 0);
}

TEST(RunCapture, OutputLargerThanThePipe) {
    // A parent that waited for the exit before draining the pipe would deadlock here, as the child
    // blocks once the pipe is full.
    auto r = runCapture("/bin/sh", {"-c", "head -c 1000000 /dev/zero"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdoutData.size(), 1000000u);
}

TEST(RunCapture, EndedBySignal) {
    // $$ is the shell's own process id, and signal 9 can't be caught, so there is no exit status
    // to report.
    auto r = runCapture("/bin/sh", {"-c", "kill -9 $$"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->termSignal, 9);
    EXPECT_FALSE(r->succeeded());
    EXPECT_EQ(r->statusText(), "signal: 9");
}

TEST(RunCapture, StartFailures) {
    test_support::TempDir dir;
    const std::string plain = dir.write("not-executable", "#!/bin/sh\necho hi\n");
    const std::pair<std::string, std::string> cases[] = {
        {"/nonexistent/tool", "fork/exec /nonexistent/tool: No such file or directory"},
        {plain, "fork/exec " + plain + ": Permission denied"},
        {"sh", "fork/exec sh: No such file or directory"},  // no PATH search
    };
    for (const auto& [path, want] : cases) {
        auto r = runCapture(path, {});
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().message, want);
    }
}

// The descriptor-level side of a temporary file: made owner-only by the
// exclusive create, six random characters between prefix and suffix.
TEST(TempFile, OwnerOnlyWithSixRandomCharacters) {
    test_support::TempDir dir;
    auto f = TempFile::create(dir.path(), "llvm-cxxfilt-", ".exe");
    ASSERT_TRUE(f);
    const std::string name = fs::path(f->path()).filename().string();
    // Only the length counts here: 13 characters of prefix, 6 random ones and 4 of suffix make 23.
    EXPECT_EQ(name.size(), std::string("llvm-cxxfilt-XXXXXX.exe").size()) << name;
    struct stat st {};
    ASSERT_EQ(::stat(f->path().c_str(), &st), 0);
    // The mask drops the file type but keeps setuid, setgid and sticky, so those must be clear
    // too.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_TRUE(f->close());
    ASSERT_TRUE(setPermissions(f->path(), 0755));
    EXPECT_EQ(fs::status(f->path()).permissions(), static_cast<fs::perms>(0755));
}

TEST(TempDirectory, FromEnvironment) {
    const char* old = std::getenv("TMPDIR");
    // Copied before the first setenv, which may invalidate the pointer getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(tempDir(), "/var/tmp");
    ::setenv("TMPDIR", "", 1);
    EXPECT_EQ(tempDir(), "/tmp");
    ::setenv("TMPDIR", "rel", 1);
    EXPECT_EQ(tempDir(), fs::current_path().string() + "/rel");
    // Later tests in this process must see the old environment, and a variable that was unset must
    // not come back as an empty one. The checks above use EXPECT, which doesn't return on failure,
    // so this is reached.
    if (old) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

}  // namespace
}  // namespace vantrel::platform
