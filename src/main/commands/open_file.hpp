#pragma once
// open_file: hands a stored file to the desktop, which opens it with the
// program associated with its type.

#include <string_view>

#include "shell/invoke.hpp"

namespace tessarine::commands {

// The desktop's default opener, found on PATH, in place of Explorer.
inline constexpr const char* kDefaultOpener = "xdg-open";

// Starts the opener with `path` as its one argument, without a shell and
// without waiting, and answers null. The path is not examined: a missing
// file is the opener's business. Fails only when the opener cannot be
// started, with the os error text.
shell::InvokeResult open_file(std::string_view path);

}  // namespace tessarine::commands
