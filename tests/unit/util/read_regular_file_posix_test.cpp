// ReadRegularFile on what only POSIX systems have: a FIFO without a writer
// and a device. The rest is in read_regular_file_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/util/file.h"
#include "test_support/temp_dir.h"

namespace vantrel::util {
namespace {

TEST(ReadRegularFileKinds, RefusesFifosAndDevicesWithoutBlocking) {
    test_support::TempDir dir;
    const std::string fifo = dir.at("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto r = ReadRegularFile(fifo, 100);  // no writer: must return at once
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "open " + fifo + ": not a regular file");
    EXPECT_FALSE(ReadRegularFile("/dev/null", 100));
}

}  // namespace
}  // namespace vantrel::util
