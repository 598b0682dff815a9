// The file-system calls on every system the program builds for. Links,
// FIFOs, permission bits and the calls relative to an open directory are in
// fs_posix_test.cpp.
#include "internal/platform/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/platform/path.h"
#include "internal/platform/sized_read.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

namespace sfs = std::filesystem;

using test_support::readRest;

TEST(FsOpenFile, WritingModesKeepOrReplaceContent) {
    test_support::TempDir dir;
    const std::string file = dir.write("f", "old");
    {
        auto fd = openFile(file, OpenMode::AppendNoFollow, 0644);
        ASSERT_TRUE(fd);
        EXPECT_EQ(writeAll(fd->get(), "+new"), 0);
    }
    EXPECT_EQ(dir.read("f"), "old+new");
    {
        auto fd = openFile(file, OpenMode::CreateTruncate, 0644);
        ASSERT_TRUE(fd);
        EXPECT_EQ(readRest(fd->get()), "");
        EXPECT_EQ(writeAll(fd->get(), "x"), 0);
        ASSERT_TRUE(closeFd(fd->release()));
    }
    EXPECT_EQ(dir.read("f"), "x");
    EXPECT_TRUE(openFile(dir.at("new"), OpenMode::CreateExclusive, 0600));
}

// Appending to what is there: the old bytes stay, and nothing is made.
TEST(FsOpenFile, AppendExistingNeverCreatesOrTruncates) {
    test_support::TempDir dir;
    const std::string file = dir.write("f", "old");
    for (const char* more : {"+one", "+two"}) {
        auto fd = openFile(file, OpenMode::AppendExisting);
        ASSERT_TRUE(fd);
        EXPECT_EQ(writeAll(fd->get(), more), 0);
        EXPECT_TRUE(fd->close());
    }
    EXPECT_EQ(dir.read("f"), "old+one+two");

    auto missing = openFile(dir.at("missing"), OpenMode::AppendExisting);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().sysErrno, ENOENT);
    EXPECT_EQ(missing.error().message, sysError("open", dir.at("missing"), ENOENT).message);
    EXPECT_FALSE(sfs::exists(dir.at("missing")));

    auto folder = openFile(dir.path(), OpenMode::AppendExisting);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().sysErrno, EISDIR);
}

TEST(FsDirectories, ListMakeRemoveRename) {
    test_support::TempDir dir;
    dir.write("a", "1");
    dir.write("sub/b", "2");
    auto names = listDirectory(dir.path());
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"a", "sub"}));
    auto none = listDirectory(dir.at("none"));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, sysError("open", dir.at("none"), ENOENT).message);

    auto again = makeDirectory(dir.at("sub"), 0755);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().sysErrno, EEXIST);
    EXPECT_EQ(removeDirectory(dir.at("sub")).error().sysErrno, ENOTEMPTY);

    auto u1 = makeUniqueDirectory(dir.at("x-"));
    auto u2 = makeUniqueDirectory(dir.at("x-"));
    ASSERT_TRUE(u1);
    ASSERT_TRUE(u2);
    EXPECT_NE(*u1, *u2);
    EXPECT_TRUE(u1->starts_with(dir.at("x-")));
    EXPECT_EQ(u1->size(), dir.at("x-").size() + 6);
    auto noParent = makeUniqueDirectory(dir.at("none/x-"));
    ASSERT_FALSE(noParent);
    EXPECT_EQ(noParent.error().message, sysError("mkdir", dir.at("none/x-XXXXXX"), ENOENT).message);
    EXPECT_TRUE(removeDirectory(*u1));
    EXPECT_FALSE(sfs::exists(*u1));

    dir.write("c", "3");
    ASSERT_TRUE(renamePath(dir.at("c"), dir.at("a")));
    EXPECT_EQ(dir.read("a"), "3");
    ASSERT_TRUE(removeFile(dir.at("a")));
    EXPECT_EQ(removeFile(dir.at("a")).error().message, sysError("remove", dir.at("a"), ENOENT).message);
}

TEST(FsDescriptors, WritesSyncAndCloseReportFailures) {
    test_support::TempDir dir;
    auto fd = openFile(dir.at("f"), OpenMode::CreateTruncate, 0644);
    ASSERT_TRUE(fd);
    auto put = writeSome(fd->get(), "hello", 5);
    ASSERT_TRUE(put);
    EXPECT_EQ(*put, 5u);
    EXPECT_TRUE(syncFd(fd->get()));
    const int raw = fd->release();
    EXPECT_TRUE(closeFd(raw));
    auto again = closeFd(raw);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().sysErrno, EBADF);
    // One byte: a C runtime may answer a read of none without looking at
    // the descriptor (Wine's does).
    char byte = 0;
    auto got = readSome(raw, &byte, 1);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().sysErrno, EBADF);
    EXPECT_EQ(dir.read("f"), "hello");
}

// A whole-file read believes the size measured at the open and no more: a
// file found longer or shorter than that fails with a text saying so.
TEST(ReadSized, ReadsExactlyTheMeasuredSize) {
    test_support::TempDir dir;
    const std::string path = dir.write("f", "0123456789");
    auto fd = openFile(path, OpenMode::Read);
    ASSERT_TRUE(fd);
    struct Case {
        int64_t size;
        std::size_t buffer;
        std::string want;
        std::string error;
    };
    const Case cases[] = {
        {10, 4, "0123456789", ""},
        {10, 64, "0123456789", ""},
        {0, 4, "", "read " + path + ": longer than the 0 bytes it had when opened"},
        {6, 4, "012345", "read " + path + ": longer than the 6 bytes it had when opened"},
        {12, 4, "0123456789", "read " + path + ": shorter than the 12 bytes it had when opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<char> buf(c.buffer);
        std::string got;
        Status st = readSized(fd->get(), path, c.size, buf, [&](std::string_view piece) {
            EXPECT_LE(piece.size(), c.buffer);
            got.append(piece);
            return true;
        });
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(st ? "" : st.error().text(), c.error);
        if (!st && c.error.find("longer") != std::string::npos) {
            EXPECT_EQ(st.error().sysErrno, EFBIG);
        }
        EXPECT_EQ(expectEndAt(fd->get(), path, 10, buf).has_value(), true);
    }
    // The reader may stop early; nothing past that is read or checked.
    std::string first;
    char small[3];
    EXPECT_TRUE(readSized(fd->get(), path, 4, small, [&](std::string_view piece) {
        first.append(piece);
        return false;
    }));
    EXPECT_EQ(first, "012");
    // The file position is left where it was.
    EXPECT_EQ(readRest(fd->get()), "0123456789");
}

TEST(FsUniqueFile, IsNewReadableWritableAndNeverAnExistingName) {
    test_support::TempDir dir;
    const std::string prefix = dir.at(".pre-");
    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
        auto f = makeUniqueFile(prefix, ".tmp", 0666);
        ASSERT_TRUE(f) << f.error().text();
        const std::string name = sfs::path(f->path).filename().string();
        EXPECT_EQ(name.size(), std::string(".pre-XXXXXX.tmp").size()) << name;
        EXPECT_TRUE(name.starts_with(".pre-") && name.ends_with(".tmp")) << name;
        EXPECT_EQ(std::count(made.begin(), made.end(), f->path), 0);
        // Written and read back through the one descriptor.
        EXPECT_EQ(writeAll(f->fd.get(), "zip"), 0);
        char buf[8] = {};
        auto n = readAt(f->fd.get(), buf, sizeof buf, 0);
        ASSERT_TRUE(n);
        EXPECT_EQ(std::string(buf, *n), "zip");
        made.push_back(f->path);
    }
    auto missing = makeUniqueFile(dir.at("no/such/") + "x-", ".tmp", 0666);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().sysErrno, ENOENT);
    EXPECT_EQ(missing.error().message.rfind("open " + dir.at("no/such/x-XXXXXX.tmp") + ": ", 0), 0u)
        << missing.error().message;
}

TEST(FsReplaceFile, TheNewFileTakesTheNameAndAnOpenOneKeepsItsBytes) {
    test_support::TempDir dir;
    const std::string old = dir.write("bundle.zip", "old");
    // On Windows a file held open without delete sharing cannot be replaced
    // (the caller is told, after a short wait); elsewhere the holder keeps
    // reading the old bytes.
#ifndef _WIN32
    auto held = openFile(old, OpenMode::Read);
    ASSERT_TRUE(held);
#endif
    const std::string fresh = dir.write(".new.tmp", "new");
    ASSERT_TRUE(replaceFile(fresh, old));
    EXPECT_EQ(dir.read("bundle.zip"), "new");
    EXPECT_FALSE(sfs::exists(fresh));
#ifndef _WIN32
    EXPECT_EQ(readRest(held->get()), "old");
#endif
    auto gone = replaceFile(fresh, old);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().sysErrno, ENOENT);
}

TEST(FsRemoveFileIfSame, RemovesOnlyTheFileItWasToldOf) {
    test_support::TempDir dir;
    const std::string path = dir.write("bundle.zip", "mine");
    auto mine = openFile(path, OpenMode::Read);
    ASSERT_TRUE(mine);
    auto identity = statFd(mine->get());
    ASSERT_TRUE(identity);
    mine->reset();

    // Another file under the name (another run's bundle renamed over it).
    const std::string theirs = dir.write(".theirs.tmp", "theirs");
    ASSERT_TRUE(renamePath(theirs, path));
    auto kept = removeFileIfSame(path, *identity);
    ASSERT_TRUE(kept) << kept.error().text();
    EXPECT_FALSE(*kept);
    EXPECT_EQ(dir.read("bundle.zip"), "theirs");

    auto again = openFile(path, OpenMode::Read);
    ASSERT_TRUE(again);
    auto theirsIdentity = statFd(again->get());
    ASSERT_TRUE(theirsIdentity);
    again->reset();
    auto removed = removeFileIfSame(path, *theirsIdentity);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(sfs::exists(path));
    auto absent = removeFileIfSame(path, *theirsIdentity);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
}

// The plain name, then _2, _3 ...: a name taken by anything, a file of
// someone else's too, is passed over and left alone, never shared.
TEST(FsNumberedDirectory, TakesTheFirstFreeNumberedName) {
    test_support::TempDir dir;
    const std::string base = dir.at("run");
    auto first = makeNumberedDirectory(base, 4, 0755);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, base);
    dir.write("run_2", "not ours");
    auto second = makeNumberedDirectory(base, 4, 0755);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(*second, base + "_3");
    EXPECT_EQ(dir.read("run_2"), "not ours");
    EXPECT_TRUE(statPathFollow(*second)->isDir());
    auto third = makeNumberedDirectory(base, 4, 0755);
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, base + "_4");

    auto full = makeNumberedDirectory(base, 4, 0755);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message, sysError("mkdir", base, EEXIST).message);
    // Any other failure ends the search at once, naming the name tried.
    auto noParent = makeNumberedDirectory(dir.at("none/run"), 4, 0755);
    ASSERT_FALSE(noParent);
    EXPECT_EQ(noParent.error().message, sysError("mkdir", dir.at("none/run"), ENOENT).message);
}

// Made and checked through this layer's own calls only, so on Windows every
// name goes through the wide file calls (the test helpers' narrow paths
// would take another code page there).
TEST(FsRemoveTree, RemovesFilesAndWholeTreesWhateverTheirNames) {
    test_support::TempDir dir;
    const std::string top = joinPath(dir.path(), "\u4e2d\u6587 \u00e9");
    const std::string sub = joinPath(top, "\u5b50 \u00fc");
    ASSERT_TRUE(makeDirectory(top, 0755));
    ASSERT_TRUE(makeDirectory(sub, 0755));
    ASSERT_TRUE(makeDirectory(joinPath(sub, "empty"), 0755));
    struct File {
        std::string path;
        unsigned perm;
    };
    const File files[] = {
        {joinPath(top, "a.map"), 0644}, {joinPath(sub, "\u00f1.so"), 0644}, {joinPath(sub, "read-only"), 0444}};
    for (const File& f : files) {
        auto fd = openFile(f.path, OpenMode::CreateExclusive, f.perm);
        ASSERT_TRUE(fd) << fd.error().text();
        EXPECT_EQ(writeAll(fd->get(), "x"), 0);
    }
    auto removed = removeTree(top);
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_EQ(statPathNoFollow(top).error().sysErrno, ENOENT);
    EXPECT_TRUE(statPathFollow(dir.path())->isDir());
    // Nothing there any more: nothing to do.
    EXPECT_TRUE(removeTree(top));

    const std::string file = joinPath(dir.path(), "\u00df.txt");
    ASSERT_TRUE(openFile(file, OpenMode::CreateExclusive, 0644));
    ASSERT_TRUE(removeTree(file));
    EXPECT_EQ(statPathNoFollow(file).error().sysErrno, ENOENT);
}

}  // namespace
}  // namespace vantrel::platform
