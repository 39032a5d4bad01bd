#pragma once
// Start-up shared by the window and the loopback host: plugins, the command
// dispatcher, the context built on its own thread, then the front end's
// event loop.

#include <string>

#include "shell/core.hpp"
#include "shell/front_end.hpp"

namespace tessarine {

inline constexpr int kStartupFailureExit = 101;

// Never returns normally on a start-up failure: it exits with 101.
int run_application(shell::FrontEnd& front);

}  // namespace tessarine
