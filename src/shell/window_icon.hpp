#pragma once

namespace tessarine::shell {
inline constexpr int kWindowIconSize = 32;
// RGBA samples, rows top to bottom.
extern const unsigned char kWindowIconRgba[kWindowIconSize * kWindowIconSize * 4];
}  // namespace tessarine::shell
