#include <gtest/gtest.h>

#include "test_support/process.h"

namespace {

TEST(Smoke, BinaryRuns) {
    auto r = test_support::runCli({});
    EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
