// Windows-only behaviour of the platform layer: the path rules (drive
// letters and share names stay in front, '\' separates like '/', results use
// '\') and the file calls on what only Windows has (reserved device names,
// sharing violations, the read-only attribute, paths past MAX_PATH).
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "internal/platform/fs.h"
#include "internal/platform/path.h"
#include "internal/platform/wide.h"
#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

TEST(WindowsPath, DriveLettersAndShareNamesStayInFront) {
    struct Case {
        const char* in;
        const char* clean;
    };
    const Case cases[] = {
        {"C:/a/./b/../c", "C:\\a\\c"},
        {"C:\\..\\a", "C:\\a"},
        {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
        {"a/b\\c", "a\\b\\c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(cleanPath(c.in), c.clean);
    }
}

TEST(WindowsPath, JoinAndSplitAtEitherSeparator) {
    EXPECT_EQ(joinPath("C:\\out", "sub/file.txt"), "C:\\out\\sub\\file.txt");
    EXPECT_EQ(baseName("C:\\out\\file.txt"), "file.txt");
    EXPECT_EQ(baseName("C:/out/file.txt"), "file.txt");
    EXPECT_TRUE(isPathSeparator('\\'));
    EXPECT_TRUE(isPathSeparator('/'));
}

// Reserved device names are no regular files, wherever they appear.
TEST(WindowsFiles, ReservedDeviceNamesAreNotRegularFiles) {
    ::test_support::TempDir tmp;
    for (const char* name : {"CON", "NUL", "AUX", "COM1", "nul.txt"}) {
        SCOPED_TRACE(name);
        auto st = statPathFollow(tmp.path() + "\\" + name);
        if (st) {
            EXPECT_FALSE(st->isRegular());
        }
    }
}

// Appending to what is there, as a report handed to a device or a pipe is
// written: the NUL device takes it; a pipe takes it from a client's handle
// when a server waits, and its absence is ENOENT at once.
TEST(WindowsFiles, AppendExistingToTheNulDeviceAndAPipe) {
    auto nul = openFile("NUL", OpenMode::AppendExisting);
    ASSERT_TRUE(nul);
    EXPECT_EQ(writeAll(nul->get(), "summary"), 0);
    EXPECT_EQ(statFd(nul->get())->kind, FileKind::Other);

    const std::string name = "\\\\.\\pipe\\vantrel-test-" + std::to_string(::GetCurrentProcessId());
    auto none = openFile(name, OpenMode::AppendExisting);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().sysErrno, ENOENT);

    const HANDLE server = ::CreateNamedPipeW(toWide(name).c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                             4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    auto client = openFile(name, OpenMode::AppendExisting);
    ASSERT_TRUE(client) << client.error().message;
    EXPECT_EQ(writeAll(client->get(), "summary"), 0);
    EXPECT_TRUE(client->close());
    char buf[16] = {};
    DWORD got = 0;
    EXPECT_TRUE(::ReadFile(server, buf, sizeof buf, &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "summary");
    ::CloseHandle(server);
}

// A file another handle holds without sharing: EBUSY, not a hang.
TEST(WindowsFiles, FileHeldWithoutSharingIsBusy) {
    ::test_support::TempDir tmp;
    const std::string path = tmp.path() + "\\held.txt";
    const HANDLE held = ::CreateFileW(toWidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto opened = openFile(path, OpenMode::Read);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().sysErrno, EBUSY);
    ::CloseHandle(held);
    EXPECT_TRUE(openFile(path, OpenMode::Read));
}

// A bundle held open without delete sharing (a virus scanner, an indexer)
// can't be replaced while it is held: the rename waits for it a short while,
// then gives up and leaves both files as they are.
TEST(WindowsFiles, ReplacingAFileHeldWithoutDeleteSharingWaitsThenGivesUp) {
    ::test_support::TempDir tmp;
    const std::string target = tmp.write("bundle.zip", "old");
    const std::string fresh = tmp.write(".bundle.tmp", "new");
    const auto hold = [&] {
        return ::CreateFileW(toWidePath(target).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto refused = replaceFile(fresh, target);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().sysErrno == EACCES || refused.error().sysErrno == EBUSY) << refused.error().message;
    EXPECT_EQ(tmp.read("bundle.zip"), "old");
    EXPECT_EQ(tmp.read(".bundle.tmp"), "new");

    // Let go while the rename waits: it goes through.
    std::thread letGo([held] {
        ::Sleep(kReplaceRetryMs / 4);
        ::CloseHandle(held);
    });
    auto replaced = replaceFile(fresh, target);
    letGo.join();
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(tmp.read("bundle.zip"), "new");
}

// Permission bits follow the read-only attribute: 0666/0444, 0777/0555.
TEST(WindowsFiles, PermissionBitsFollowTheReadOnlyAttribute) {
    ::test_support::TempDir tmp;
    const std::string file = tmp.path() + "\\f.txt";
    ASSERT_TRUE(openFile(file, OpenMode::CreateExclusive, 0644));
    EXPECT_EQ(statPathFollow(file)->permissions, 0666u);
    ASSERT_TRUE(setPermissions(file, 0444));
    EXPECT_EQ(statPathFollow(file)->permissions, 0444u);
    ASSERT_TRUE(setPermissions(file, 0644));
    EXPECT_EQ(statPathFollow(file)->permissions, 0666u);
    EXPECT_EQ(statPathFollow(tmp.path())->permissions, 0777u);
}

// Paths past MAX_PATH (260) are written, read back, listed and removed.
TEST(WindowsFiles, PathsLongerThanMaxPath) {
    ::test_support::TempDir tmp;
    std::string dir = tmp.path();
    const std::string part(60, 'd');
    for (int i = 0; i < 5; ++i) {
        dir = joinPath(dir, part + std::to_string(i));
        ASSERT_TRUE(makeDirectory(dir, 0777)) << dir;
    }
    const std::string file = joinPath(dir, "\u00e9t\u00e9-file.txt");
    ASSERT_GT(file.size(), 260u);
    {
        auto fd = openFile(file, OpenMode::CreateExclusive, 0644);
        ASSERT_TRUE(fd) << fd.error().text();
        ASSERT_TRUE(writeSome(fd->get(), "abc", 3));
    }
    auto fd = openFile(file, OpenMode::Read);
    ASSERT_TRUE(fd) << fd.error().text();
    char buf[8] = {};
    auto n = readSome(fd->get(), buf, sizeof buf);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buf, *n), "abc");
    fd->reset();
    auto names = listDirectory(dir);
    ASSERT_TRUE(names);
    ASSERT_EQ(names->size(), 1u);
    EXPECT_EQ(names->front(), "\u00e9t\u00e9-file.txt");
    EXPECT_TRUE(removeFile(file));
    ASSERT_TRUE(openFile(file, OpenMode::CreateExclusive, 0644));
    const std::string top = joinPath(tmp.path(), part + "0");
    auto removed = removeTree(top);
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_EQ(statPathNoFollow(top).error().sysErrno, ENOENT);
}

// A file held open without delete sharing stays, and so do the folders
// above it; the rest goes, and the failure names the tree. Once the file is
// let go the tree goes whole.
TEST(WindowsFiles, RemovingATreeGoesOnPastAHeldFileAndSaysSo) {
    ::test_support::TempDir tmp;
    const std::string top = joinPath(tmp.path(), "\u4e2d\u6587");
    ASSERT_TRUE(makeDirectory(top, 0777));
    ASSERT_TRUE(makeDirectory(joinPath(top, "sub"), 0777));
    for (const char* name : {"a", "sub\\held", "sub\\z"})
        ASSERT_TRUE(openFile(joinPath(top, name), OpenMode::CreateExclusive, 0644));
    const HANDLE held = ::CreateFileW(toWidePath(joinPath(top, "sub\\held")).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto refused = removeTree(top);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().sysErrno == EACCES || refused.error().sysErrno == EBUSY) << refused.error().text();
    EXPECT_EQ(refused.error().message, sysError("remove", top, refused.error().sysErrno).message);
    EXPECT_EQ(statPathNoFollow(joinPath(top, "a")).error().sysErrno, ENOENT);
    EXPECT_EQ(statPathNoFollow(joinPath(top, "sub\\z")).error().sysErrno, ENOENT);
    EXPECT_TRUE(statPathNoFollow(joinPath(top, "sub\\held")));
    ::CloseHandle(held);
    auto removed = removeTree(top);
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_EQ(statPathNoFollow(top).error().sysErrno, ENOENT);
}

// A UNC path to a server that does not exist: "does not exist", no hang.
TEST(WindowsFiles, MissingShareDoesNotExist) {
    auto st = statPathFollow("\\\\no-such-server.invalid\\share\\file.txt");
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().isNotExist()) << st.error().text();
}

}  // namespace
}  // namespace vantrel::platform
