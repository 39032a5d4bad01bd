#pragma once
// The one window the application defines. Every setting not named here keeps
// the shell's default (visible, focused, system-placed, framed, no effects).

#include "app_config.hpp"

namespace tessarine::config::window {

inline constexpr const char* kLabel = "main";
inline constexpr const char* kStartPage = "index.html";
inline constexpr const char* kTitle = kWindowTitle;
inline constexpr int kWidth = 1200;   // logical pixels
inline constexpr int kHeight = 800;   // logical pixels
inline constexpr bool kResizable = true;
// Off: files dropped on the window reach the page's own drop zone.
inline constexpr bool kDragDropEnabled = false;

}  // namespace tessarine::config::window
