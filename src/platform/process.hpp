#pragma once
// Starting a desktop helper (the file or URL opener) the way Windows starts
// explorer.exe for us: not awaited, nothing of ours inherited, no zombie.

#include <optional>
#include <string>
#include <vector>

namespace tessarine::platform {

// Starts argv[0] (looked up on PATH when it holds no slash) with exactly
// these arguments, no shell in between, and returns once it has been
// executed. The program inherits the standard streams and nothing else of
// the host; it is not waited for and never becomes our zombie (it is
// re-parented at once). Answers the failure to start it as "MESSAGE (os
// error N)", or nothing.
std::optional<std::string> spawn_detached(std::vector<std::string> argv);

}  // namespace tessarine::platform
