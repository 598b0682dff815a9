// Release-upload file selection on what only POSIX systems have: a dangling
// link where the extraction folder would go, FIFOs that are selected but
// must never block, and a removal below a file (ENOTDIR). The rest is in selection_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "cmd/release/upload/internal.h"
#include "test_support/files.h"
#include "test_support/in_memory.h"
#include "test_support/temp_dir.h"
#include "unit/cmd/release/upload/selection_support.h"

namespace vantrel::cmd::release::upload {
namespace {

namespace fs = std::filesystem;
using selection_test::Streams;

// Whatever holds "<name>_tmp" already stays as it is; the run extracts into
// a folder of its own beside the archive.
TEST(ReleaseUpload, TakenExtractionNameGetsAFreshFolder) {
    struct Case {
        const char* what;
        std::function<void(const test_support::TempDir&)> take;
    };
    const std::vector<Case> cases = {
        {"user's folder", [](const auto& d) { d.write("d/build_tmp/notes.txt", "notes"); }},
        {"file", [](const auto& d) { d.write("d/build_tmp", "notes"); }},
        {"dangling link", [](const auto& d) { fs::create_symlink(d.at("nowhere"), d.at("d/build_tmp")); }},
    };
    for (const Case& c : cases) {
        test_support::TempDir dir;
        ASSERT_TRUE(test_support::writeZip(dir.at("d/build.zip"), {{"a.map", "{}"}}));
        c.take(dir);
        const auto before = fs::symlink_status(dir.at("d/build_tmp")).type();
        Streams io;
        auto got = getMpSourcemap(dir.at("d/build.zip"), io.settings(true, "mp").out);
        ASSERT_TRUE(got) << c.what << ": " << got.error().text();
        EXPECT_NE(got->path, dir.at("d/build_tmp")) << c.what;
        EXPECT_EQ(fs::path(got->path).parent_path(), fs::path(dir.at("d"))) << c.what;
        EXPECT_TRUE(fs::exists(got->path + "/a.map")) << c.what;
        EXPECT_EQ(fs::symlink_status(dir.at("d/build_tmp")).type(), before) << c.what;
        if (before == fs::file_type::directory) {
            EXPECT_EQ(dir.read("d/build_tmp/notes.txt"), "notes");
        }
        if (before == fs::file_type::regular) {
            EXPECT_EQ(dir.read("d/build_tmp"), "notes");
        }

        removeTmpFile({got->path}, [&](std::string_view t) { io.err += t; });
        EXPECT_FALSE(fs::exists(got->path));
    }
}

// Runs `work` with a time limit. Should it block on reading one of the
// FIFOs, they are opened for writing and closed, which ends the read, and
// the test fails instead of hanging.
template <class F>
bool finishesWithoutBlocking(const std::vector<std::string>& fifos, F work) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
    for (const auto& f : fifos) {
        const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    done.wait();
    return false;
}

TEST(ReleaseUpload, FifosAreSelectedButNeverBlock) {
    test_support::TempDir dir;
    dir.write("d/a.map", "{}");
    const std::string fifoMap = dir.at("d/x.map");
    const std::string fifoScript = dir.at("d/y.js");
    ASSERT_EQ(::mkfifo(fifoMap.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoScript.c_str(), 0600), 0);
    Streams io;
    std::vector<std::string> paths = {dir.at("d")}, extracted;
    util::Result<std::vector<api::FileForUpload>> files;
    ASSERT_TRUE(
        finishesWithoutBlocking({fifoScript}, [&] { files = FilesFromArgs(io.settings(true), paths, extracted); }));
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[1].Path, fifoMap);
    // Opening the FIFO for its upload fails at once with its name; the
    // upload records that as the file's failure and goes on with the rest.
    util::Result<std::unique_ptr<api::ByteSource>> content;
    ASSERT_TRUE(finishesWithoutBlocking({fifoMap}, [&] { content = (*files)[1].Open(); }));
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().text(), "open " + fifoMap + ": not a regular file");
    EXPECT_EQ(test_support::readAll(*(*files)[0].Open().value()).value(), "{}");
}

// A FIFO named like a mini program's archive is no archive: it is refused
// at once, unread, and its empty extraction folder goes again.
TEST(ReleaseUpload, AFifoNamedLikeAnArchiveIsNeverWaitedFor) {
    test_support::TempDir dir;
    dir.write("d/a.map", "{}");
    const std::string fifoZip = dir.at("d/build.zip");
    ASSERT_EQ(::mkfifo(fifoZip.c_str(), 0600), 0);
    Streams io;
    std::vector<std::string> paths = {dir.at("d")}, extracted;
    util::Result<std::vector<api::FileForUpload>> files;
    ASSERT_TRUE(
        finishesWithoutBlocking({fifoZip}, [&] { files = FilesFromArgs(io.settings(true, "mp"), paths, extracted); }));
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ((*files)[0].Path, dir.at("d/a.map"));
    EXPECT_TRUE(extracted.empty());
    EXPECT_FALSE(fs::exists(dir.at("d/build_tmp")));
}

// Windows finds no path below a file to remove, so it reports nothing there.
TEST(ReleaseUpload, RemovalFailureIsReportedWithoutLineEnd) {
    test_support::TempDir dir;
    std::string err;
    // A path below a regular file can't be removed.
    const std::string bad = dir.write("file", "x") + "/sub";
    removeTmpFile({bad}, [&](std::string_view t) { err += t; });
    EXPECT_EQ(err, "Fail to remove temp file: " + bad + ", error: remove " + bad + ": Not a directory");

    // The name from outside is printed escaped.
    err.clear();
    const std::string odd = dir.at("file") + "/\x1b[K";
    removeTmpFile({odd}, [&](std::string_view t) { err += t; });
    const std::string shown = dir.at("file") + "/\\x1b[K";
    EXPECT_EQ(err, "Fail to remove temp file: " + shown + ", error: remove " + shown + ": Not a directory");
}

}  // namespace
}  // namespace vantrel::cmd::release::upload
