#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <vector>

namespace bw {
namespace {

// Ids drawn one after another never repeat, and a long request is filled to
// its last byte (a short read left unfilled would stay zero).
TEST(SecureRandomTest, FillsEveryByteAndNeverRepeats) {
    std::set<std::array<std::uint8_t, 16>> seen;
    for (int i = 0; i < 1000; ++i) {
        std::array<std::uint8_t, 16> id{};
        ASSERT_EQ(secure_random(id.data(), id.size()), 0);
        EXPECT_TRUE(seen.insert(id).second);
    }
    std::vector<std::uint8_t> large(1 << 20, 0);
    ASSERT_EQ(secure_random(large.data(), large.size()), 0);
    std::array<int, 256> counts{};
    for (const std::uint8_t byte : large) ++counts[byte];
    // 4096 of each value expected; a stretch left unfilled, or a broken
    // generator, throws one far off.
    for (const int count : counts) {
        EXPECT_GT(count, 3500);
        EXPECT_LT(count, 4700);
    }
    EXPECT_EQ(secure_random(nullptr, 0), 0);
}

}  // namespace
}  // namespace bw
