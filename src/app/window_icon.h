#pragma once
// The window icon, decoded from icons/32x32.png at build time.

namespace nvt {
inline constexpr int kWindowIconSize = 32;
extern const unsigned char kWindowIconRgba[32 * 32 * 4];
}  // namespace nvt
