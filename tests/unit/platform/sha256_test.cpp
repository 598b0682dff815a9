/*
 * Checks SHA-256 digests, in lower-case hex, of text in memory, of a file named by path and of an
 * open descriptor. Published vectors pin the in-memory digest first, and that digest is then the
 * reference for the file, whose result in turn checks the descriptor form. A missing file and a
 * directory must both fail.
 */
#include "internal/platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/platform/fs.h"
#include "test_support/in_memory.h"
#include "test_support/temp_dir.h"

namespace vantrel::platform {
namespace {

using test_support::sha256Hex;

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string input;
        std::string digest;
    };
    // The third input is 56 bytes long; with at least 9 bytes of padding and length it no longer
    // fits one 64-byte block, so the final step has to process a second one.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        auto d = sha256Hex(c.input);
        ASSERT_TRUE(d) << d.error().message;
        EXPECT_EQ(*d, c.digest) << c.input;
    }
}

TEST(Sha256, AFileReadInPiecesAndWhatIsNoFile) {
    test_support::TempDir dir;
    // Larger than one read piece, so the digest spans several updates.
    const std::string content(3 * 1024 * 1024 + 7, 'a');
    const std::string path = dir.write("big.bin", content);
    auto fromFile = sha256File(path);
    ASSERT_TRUE(fromFile) << fromFile.error().message;
    EXPECT_EQ(*fromFile, *sha256Hex(content));

    // Through an open descriptor: the whole file from its first byte, however
    // far the descriptor has been read.
    auto fd = openFile(path, OpenMode::Read);
    ASSERT_TRUE(fd);
    char skipped[100];
    // Moves the descriptor's position away from the start; a digest taken from there would miss
    // the bytes already read.
    ASSERT_TRUE(readSome(fd->get(), skipped, sizeof skipped));
    auto fromFd = sha256Fd(fd->get(), path);
    ASSERT_TRUE(fromFd) << fromFd.error().message;
    EXPECT_EQ(*fromFd, *fromFile);

    auto missing = sha256File(dir.at("missing"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isNotExist());
    auto folder = sha256File(dir.path());
    ASSERT_FALSE(folder);
    // A directory gets its own message, separate from the not-exist error above.
    EXPECT_EQ(folder.error().message, "open " + dir.path() + ": not a regular file");
}

}  // namespace
}  // namespace vantrel::platform
