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
    auto r = runCapture("/bin/sh", {"-c", "printf 'a\\nb'; echo hidden >&2; exit 3"});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->stdoutData, "a\nb");
    EXPECT_EQ(r->exitCode, 3);
    EXPECT_FALSE(r->succeeded());
    EXPECT_EQ(r->statusText(), "exit status 3");
}

TEST(RunCapture, ArgumentsReachTheProgramUnchanged) {
    test_support::TempDir dir;
    const std::string marker = dir.at("touched");
    const std::vector<std::string> args = {
        "-c", "printf '%s|' \"$@\"", "sh", "a b", "$(touch " + marker + ")", ";", "*", "", "'\"\\"};
    auto r = runCapture("/bin/sh", args);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdoutData, "a b|$(touch " + marker + ")|;|*||'\"\\|");
    EXPECT_TRUE(r->succeeded());
    EXPECT_FALSE(fs::exists(marker));
}

TEST(RunCapture, StdinIsEmpty) {
    auto r = runCapture("/bin/cat", {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdoutData, "");
    EXPECT_EQ(r->exitCode, 0);
}

TEST(RunCapture, OutputLargerThanThePipe) {
    auto r = runCapture("/bin/sh", {"-c", "head -c 1000000 /dev/zero"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdoutData.size(), 1000000u);
}

TEST(RunCapture, EndedBySignal) {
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

TEST(TempFile, CreatedExclusivelyOwnerOnly) {
    test_support::TempDir dir;
    auto a = TempFile::create(dir.path(), "llvm-cxxfilt-", ".exe");
    auto b = TempFile::create(dir.path(), "llvm-cxxfilt-", ".exe");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->path(), b->path());
    for (const auto* f : {&*a, &*b}) {
        const std::string name = fs::path(f->path()).filename().string();
        EXPECT_EQ(fs::path(f->path()).parent_path().string(), dir.path());
        EXPECT_EQ(name.size(), std::string("llvm-cxxfilt-XXXXXX.exe").size()) << name;
        EXPECT_EQ(name.rfind("llvm-cxxfilt-", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".exe");
        struct stat st {};
        ASSERT_EQ(::stat(f->path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    const uint8_t bytes[] = {'h', 'i'};
    ASSERT_TRUE(a->write(bytes));
    ASSERT_TRUE(a->close());
    EXPECT_FALSE(a->isOpen());
    EXPECT_FALSE(a->close());
    ASSERT_TRUE(setPermissions(a->path(), 0755));
    EXPECT_EQ(fs::status(a->path()).permissions(), static_cast<fs::perms>(0755));
    EXPECT_EQ(dir.read(fs::path(a->path()).filename().string()), "hi");
    ASSERT_TRUE(removeFile(a->path()));
    EXPECT_FALSE(fs::exists(a->path()));
    EXPECT_FALSE(removeFile(a->path()));
}

TEST(TempFile, MissingDirectory) {
    auto r = TempFile::create("/nonexistent-dir", "llvm-cxxfilt-", ".exe");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "open /nonexistent-dir/llvm-cxxfilt-*.exe: No such file or directory");
}

TEST(TempDirectory, FromEnvironment) {
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(tempDir(), "/var/tmp");
    ::setenv("TMPDIR", "", 1);
    EXPECT_EQ(tempDir(), "/tmp");
    ::setenv("TMPDIR", "rel", 1);
    EXPECT_EQ(tempDir(), fs::current_path().string() + "/rel");
    if (old) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

}  // namespace
}  // namespace vantrel::platform
