#include "internal/platform/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vantrel::platform {
namespace {

// The source hands out a bounded amount per call; every byte asked for,
// past the first such piece too, must be filled.
TEST(CryptoRandomBytes, FillsEveryRequestedByte) {
    for (std::size_t n : {0u, 1u, 255u, 256u, 257u, 1000u, 4096u}) {
        auto bytes = cryptoRandomBytes(n);
        ASSERT_TRUE(bytes) << bytes.error().message;
        ASSERT_EQ(bytes->size(), n);
        // 64 random bytes are all zero once in 2^512 tries.
        for (std::size_t at = 0; at + 64 <= n; at += 64) {
            const auto begin = bytes->begin() + static_cast<std::ptrdiff_t>(at);
            EXPECT_FALSE(std::all_of(begin, begin + 64, [](char c) { return c == '\0'; }))
                << "zero block at " << at << " of " << n;
        }
    }
    auto a = cryptoRandomBytes(32);
    auto b = cryptoRandomBytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace vantrel::platform
