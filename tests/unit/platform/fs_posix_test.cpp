// The file-system calls on what only POSIX systems have: symbolic links,
// FIFOs, permission bits, and the calls relative to an open directory. The
// rest is in fs_test.cpp.
#include "internal/platform/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <thread>

#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

namespace sfs = std::filesystem;

using test_support::readRest;

// Each open mode against what may already be at the path.
TEST(FsOpenFile, ModesAgainstWhatIsThere) {
    test_support::TempDir dir;
    const std::string file = dir.write("f", "old");
    const std::string link = dir.at("link");
    sfs::create_symlink(file, link);
    const std::string dangling = dir.at("dangling");
    sfs::create_symlink(dir.at("nowhere"), dangling);

    struct Case {
        const char* name;
        std::string path;
        OpenMode mode;
        int wantErrno;  // 0: opens
    };
    const Case cases[] = {
        {"read follows a link", link, OpenMode::Read, 0},
        {"read-no-follow refuses a link", link, OpenMode::ReadNoFollow, ELOOP},
        {"read-no-follow opens a file", file, OpenMode::ReadNoFollow, 0},
        {"exclusive refuses a file", file, OpenMode::CreateExclusive, EEXIST},
        {"exclusive refuses a dangling link", dangling, OpenMode::CreateExclusive, EEXIST},
        {"append refuses a link", link, OpenMode::AppendNoFollow, ELOOP},
        {"append-existing follows a link", link, OpenMode::AppendExisting, 0},
        {"append-existing makes nothing behind a dangling link", dangling, OpenMode::AppendExisting, ENOENT},
        {"read of a missing file", dir.at("missing"), OpenMode::Read, ENOENT},
    };
    for (const Case& c : cases) {
        auto fd = openFile(c.path, c.mode, 0644);
        if (c.wantErrno == 0) {
            EXPECT_TRUE(fd) << c.name;
        } else {
            ASSERT_FALSE(fd) << c.name;
            EXPECT_EQ(fd.error().sysErrno, c.wantErrno) << c.name;
            EXPECT_EQ(fd.error().message, sysError("open", c.path, c.wantErrno).message) << c.name;
        }
    }
    EXPECT_FALSE(sfs::exists(dir.at("nowhere")));
    EXPECT_EQ(dir.read("f"), "old");
}

// A FIFO without a writer must not hold the open up; the caller sees its kind.
TEST(FsOpenFile, FifoOpensWithoutWaiting) {
    test_support::TempDir dir;
    const std::string fifo = dir.at("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (OpenMode mode : {OpenMode::Read, OpenMode::ReadNoFollow}) {
        auto fd = openFile(fifo, mode);
        ASSERT_TRUE(fd);
        auto st = statFd(fd->get());
        ASSERT_TRUE(st);
        EXPECT_EQ(st->kind, FileKind::Other);
    }
}

// Appending to a FIFO: without a reader the open fails at once; with one,
// more than a pipe holds goes out whole (the writes wait for the reader).
TEST(FsOpenFile, AppendExistingToAFifo) {
    test_support::TempDir dir;
    const std::string fifo = dir.at("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto noReader = openFile(fifo, OpenMode::AppendExisting);
    ASSERT_FALSE(noReader);
    EXPECT_EQ(noReader.error().sysErrno, ENXIO);

    auto reader = openFile(fifo, OpenMode::Read);
    ASSERT_TRUE(reader);
    auto writer = openFile(fifo, OpenMode::AppendExisting);
    ASSERT_TRUE(writer);
    const std::string data(1 << 20, 'x');
    std::string got;
    std::thread drain([&] {
        // The reader's descriptor was opened without waiting: wait for data here.
        const int flags = ::fcntl(reader->get(), F_GETFL);
        ::fcntl(reader->get(), F_SETFL, flags & ~O_NONBLOCK);
        got = readRest(reader->get());
    });
    EXPECT_EQ(writeAll(writer->get(), data), 0);
    EXPECT_TRUE(writer->close());
    drain.join();
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(statPathNoFollow(fifo)->kind == FileKind::Other);
}

TEST(FsStat, KindsSizesPermissionsAndIdentity) {
    test_support::TempDir dir;
    const std::string file = dir.write("f", "12345");
    ASSERT_TRUE(setPermissions(file, 0640));
    const std::string link = dir.at("link");
    sfs::create_symlink("f", link);
    const std::string other = dir.write("g", "");

    auto viaLink = statPathFollow(link);
    ASSERT_TRUE(viaLink);
    EXPECT_TRUE(viaLink->isRegular());
    EXPECT_EQ(viaLink->size, 5);
    EXPECT_EQ(viaLink->permissions, 0640u);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    EXPECT_LE(std::abs(viaLink->mtime - now), 60);

    auto linkItself = statPathNoFollow(link);
    ASSERT_TRUE(linkItself);
    EXPECT_TRUE(linkItself->isSymlink());
    EXPECT_EQ(linkItself->size, 1);  // the target text "f"

    EXPECT_TRUE(statPathFollow(dir.path())->isDir());

    auto fd = openFile(file, OpenMode::Read);
    ASSERT_TRUE(fd);
    EXPECT_TRUE(sameFile(*statFd(fd->get()), *viaLink));
    EXPECT_FALSE(sameFile(*statPathFollow(other), *viaLink));
    EXPECT_FALSE(sameFile(FileStat{}, FileStat{}));

    auto missing = statPathNoFollow(dir.at("none"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isNotExist());
    EXPECT_EQ(missing.error().message, sysError("lstat", dir.at("none"), ENOENT).message);
}

TEST(FsRelative, CallsInsideAnOpenDirectory) {
    test_support::TempDir dir;
    sfs::create_symlink(dir.path(), dir.at("loop"));
    dir.write("file", "x");
    auto root = openDirectory(kNoDir, dir.path());
    ASSERT_TRUE(root);

    for (const char* refused : {"loop", "file"}) {
        auto d = openDirectory(root->get(), refused);
        ASSERT_FALSE(d) << refused;
        EXPECT_TRUE(d.error().sysErrno == ELOOP || d.error().sysErrno == ENOTDIR) << refused;
    }
    ASSERT_TRUE(makeDirectoryAt(root->get(), "d", 0755));
    EXPECT_EQ(makeDirectoryAt(root->get(), "d", 0755).error().sysErrno, EEXIST);
    auto d = openDirectory(root->get(), "d");
    ASSERT_TRUE(d);

    auto out = openFileAt(d->get(), "leaf", OpenMode::CreateExclusive, 0644);
    ASSERT_TRUE(out);
    EXPECT_EQ(writeAll(out->get(), "abcdef"), 0);
    EXPECT_EQ(statAt(root->get(), "loop")->kind, FileKind::Symlink);
    EXPECT_EQ(statAt(d->get(), "leaf")->size, 6);
    EXPECT_EQ(statAt(d->get(), "none").error().sysErrno, ENOENT);
    EXPECT_EQ(dir.read("d/leaf"), "abcdef");

    // A read at an offset leaves the file position where it was.
    auto in = openFileAt(d->get(), "leaf", OpenMode::Read);
    ASSERT_TRUE(in);
    char buf[8] = {};
    auto got = readAt(in->get(), buf, 2, 3);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(buf, *got), "de");
    EXPECT_EQ(*readAt(in->get(), buf, 2, 6), 0u);
    EXPECT_EQ(readRest(in->get()), "abcdef");

    ASSERT_TRUE(removeFileAt(d->get(), "leaf"));
    EXPECT_FALSE(sfs::exists(dir.at("d/leaf")));
    EXPECT_EQ(removeFileAt(d->get(), "leaf").error().sysErrno, ENOENT);
}

// The modes new files and folders get.
TEST(FsPermissions, NewFilesAndUniqueFoldersGetTheirModes) {
    test_support::TempDir dir;
    auto made = openFile(dir.at("new"), OpenMode::CreateExclusive, 0600);
    ASSERT_TRUE(made);
    EXPECT_EQ(statFd(made->get())->permissions, 0600u);
    auto unique = makeUniqueDirectory(dir.at("x-"));
    ASSERT_TRUE(unique);
    EXPECT_EQ(statPathFollow(*unique)->permissions, 0700u);
}

// Links inside a removed tree go as themselves: what they name stays, a
// folder of the user's included. A link given as the path goes the same way.
TEST(FsRemoveTree, LinksGoAsThemselvesAndWhatTheyNameStays) {
    test_support::TempDir dir;
    dir.write("keep/x", "mine");
    dir.write("tree/sub/f", "f");
    sfs::create_directory_symlink(dir.at("keep"), dir.at("tree/sub/to-keep"));
    sfs::create_symlink(dir.at("keep/x"), dir.at("tree/to-x"));
    sfs::create_symlink(dir.at("missing"), dir.at("tree/dangling"));
    ASSERT_TRUE(removeTree(dir.at("tree")));
    EXPECT_FALSE(sfs::exists(sfs::symlink_status(dir.at("tree"))));
    EXPECT_EQ(dir.read("keep/x"), "mine");

    sfs::create_directory_symlink(dir.at("keep"), dir.at("link"));
    ASSERT_TRUE(removeTree(dir.at("link")));
    EXPECT_FALSE(sfs::exists(sfs::symlink_status(dir.at("link"))));
    EXPECT_EQ(dir.read("keep/x"), "mine");
}

}  // namespace
}  // namespace vantrel::platform
