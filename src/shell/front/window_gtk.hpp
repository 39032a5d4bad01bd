#pragma once
// The desktop front end: one GTK window with a WebKitGTK web view. The page
// comes from memory under the tessarine:// scheme, and IPC travels as fetch
// POSTs to /ipc/COMMAND on that same scheme.

#include <memory>

#include "shell/front_end.hpp"

namespace tessarine::shell {

std::unique_ptr<FrontEnd> make_window_front_end();

}  // namespace tessarine::shell
