// The secure service's theme is carried from connection to connection per
// client address, and never from one visitor to another.
#include <gtest/gtest.h>

#include "app/theme_memory.h"

namespace bw {
namespace {

TEST(ThemeMemory, EachAddressKeepsItsOwnThemeAndTheOldestMakesRoom) {
    constexpr std::uint32_t kPhone = 0x0A00000A;
    constexpr std::uint32_t kLaptop = 0x0B00000A;
    EXPECT_EQ(remembered_theme(kPhone), kThemeLight);
    remember_theme(kPhone, kThemeDark);
    EXPECT_EQ(remembered_theme(kPhone), kThemeDark);
    EXPECT_EQ(remembered_theme(kLaptop), kThemeLight);

    // kPhone is used again last, so the table's other entries go first.
    for (std::uint32_t i = 0; i < kRememberedThemesMax - 1; ++i) remember_theme(0x01000000u + i, kThemeDark);
    remember_theme(kPhone, kThemeDark);
    remember_theme(kLaptop, kThemeDark);
    EXPECT_EQ(remembered_theme(kPhone), kThemeDark);
    EXPECT_EQ(remembered_theme(0x01000000u), kThemeLight);
}

}  // namespace
}  // namespace bw
