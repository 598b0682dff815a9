// Parse on what only POSIX systems have: a full small tmpfs (mount), an
// input cut while it is mapped (truncate) and a FIFO or a device as input.
// The rest is in parse_test.cpp.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/elfparser/elfparser.h"
#include "internal/logger/logger.h"
#include "internal/platform/mapped_file.h"
#include "test_support/temp_dir.h"
#include "unit/elfparser/fixture_objects.h"
#include "unit/elfparser/parse_support.h"

namespace vantrel::elfparser {
namespace {

using namespace parse_test;

// Runs Parse against a disk without room, a file that shrinks under its mapping and paths that are
// not regular files, and checks the returned error, the exact log lines and that a failed job
// leaves no output file. Two tests go through runParse; the truncation test runs two jobs at once,
// so it installs its own log capture and after-map hook and takes both out once the threads have
// joined. A test that needs a fixture object or a mount skips when it cannot have it.
TEST(Parse, SymbolFileThatCannotBeWrittenFailsTheJob) {
    auto p = elf_test::fixtureObject("gcc-buildid-16");
    if (!p) GTEST_SKIP() << "gcc missing";
    test_support::TempDir tmp;
    const std::string dir = tmp.at("full");
    std::filesystem::create_directories(dir);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "mounting a tmpfs was refused: " << std::strerror(errno);
    }
    // Declared after tmp, so it is destroyed first and the mount is detached before the temporary
    // folder goes; it also runs when an ASSERT returns early.
    struct Unmount {
        std::string dir;
        ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
    } unmount{dir};
    {  // Fill the file system to the last byte.
        std::FILE* filler = std::fopen((dir + "/filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string chunk(4096, 'x');
        // Flushing after each chunk makes the full disk show up here, as a failed fwrite or
        // fflush, instead of leaving data in the stdio buffer.
        while (std::fwrite(chunk.data(), 1, chunk.size(), filler) == chunk.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    const std::string out = dir + "/out.txt";
    auto run = runParse(*p, out);
    ASSERT_FALSE(run.status.has_value());
    const std::string err = "write " + out + ": No space left on device";
    EXPECT_EQ(run.status.error().message, err);
    // The small file only reaches the disk at the final flush.
    EXPECT_EQ(run.lines, std::vector<std::string>{"ERR [vantrel-cli] flush writer error: " + err + "\n"});
    // The error came from a write, so the file had already been opened; Parse has to remove it
    // again.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Parse, InputTruncatedDuringTheJobEndsOnlyThatJob) {
    auto p = elf_test::fixtureObject("gcc-buildid-16");
    if (!p) GTEST_SKIP() << "gcc missing";
    test_support::TempDir tmp;
    const auto size = std::filesystem::file_size(*p);
    // Cut to nothing, to the first page, and to half the object.
    for (const std::uintmax_t keep : {std::uintmax_t{0}, std::uintmax_t{4096}, size / 2}) {
        SCOPED_TRACE(keep);
        const std::string cut = tmp.at("cut.so");
        const std::string whole = tmp.at("whole.so");
        std::filesystem::copy_file(*p, cut, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(*p, whole, std::filesystem::copy_options::overwrite_existing);
        // Deterministic: the file shrinks after it is mapped, before it is read.
        testing::setAfterMap([&](const std::string& path) {
            // Both jobs reach this hook; comparing the path keeps whole.so untouched.
            if (path == cut) {
                ASSERT_EQ(::truncate(cut.c_str(), static_cast<off_t>(keep)), 0);
            }
        });
        std::mutex mu;
        std::vector<std::string> lines;
        logger::testing::capture(logger::Level::Info, false, [&](std::string_view line) {
            std::lock_guard lock(mu);
            // Drops the time stamp up to the first space; a line without a space stays whole,
            // since npos + 1 is 0.
            lines.emplace_back(line.substr(line.find(' ') + 1));
        });
        ElfParseOption a{cut, "arm64-v8a", tmp.at("cut.sym"), 0};
        ElfParseOption b{whole, "arm64-v8a", tmp.at("whole.sym"), 0};
        util::Status sa, sb;
        std::thread ta([&] { sa = Parse(a); });
        std::thread tb([&] { sb = Parse(b); });
        ta.join();
        tb.join();
        // The capture refers to mu and lines, and the hook to cut and keep, so both go before an
        // ASSERT below can end the round.
        logger::testing::reset();
        testing::setAfterMap(nullptr);

        ASSERT_FALSE(sa.has_value());
        const std::string err = cut + ": file was truncated while it was read";
        EXPECT_EQ(sa.error().message, err);
        // One line in all: the job on whole.so ran under the same capture and must add nothing.
        EXPECT_EQ(lines, std::vector<std::string>{"ERR [vantrel-cli] read elf file error, filePath: " + cut +
                                                  ", error: " + err + "\n"});
        EXPECT_FALSE(std::filesystem::exists(a.OutPath));
        ASSERT_TRUE(sb.has_value()) << sb.error().message;
        EXPECT_NE(tmp.read("whole.sym").find("\talpha_use\t"), std::string::npos);
    }
}

TEST(Parse, InputMustBeARegularFile) {
    test_support::TempDir tmp;
    const std::string fifo = tmp.at("lib.so");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading can wait for a writer, and /dev/zero has no end, so the file type
    // has to be checked before content is read.
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        auto run = runParse(path, tmp.at("out.sym"));  // neither blocks nor reads forever
        ASSERT_FALSE(run.status.has_value());
        EXPECT_EQ(run.status.error().message, path + ": not a regular file");
        EXPECT_EQ(run.lines, std::vector<std::string>{"WRN [vantrel-cli] open elf file error, filePath:" + path +
                                                      ", error:" + path + ": not a regular file\n"});
        EXPECT_FALSE(std::filesystem::exists(tmp.at("out.sym")));
    }
}

}  // namespace
}  // namespace vantrel::elfparser
