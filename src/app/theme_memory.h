#pragma once
// The secure service carries the theme in force from one connection to the
// next. It is kept per client address, so that one visitor's choice never
// changes the pages of another.

#include <cstdint>

#include "http/routes.h"

namespace bw {

// Addresses remembered; the one used longest ago makes room for a new one.
inline constexpr int kRememberedThemesMax = 64;

// The theme last in force for the address; light for an address not seen.
Theme remembered_theme(std::uint32_t address);
void remember_theme(std::uint32_t address, Theme theme);

}  // namespace bw
