#pragma once
// Starting another program and letting it run on its own: the URL opener's
// default browser, the program a file type is associated with.

#include <optional>
#include <string>
#include <vector>

namespace tessarine::platform {

// Starts argv[0] (looked up in PATH when it has no "/") with the given
// arguments, each passed as one argument, no shell involved. The child gets
// its own session, /dev/null for its standard streams, no descriptor of ours,
// and the default signal dispositions. It is not waited for; a thread of ours
// reaps it when it ends, so it never lingers as a zombie.
// Answers nothing on success, or the error text when the program could not be
// started ("No such file or directory (os error 2)" for a missing program).
std::optional<std::string> spawn_detached(const std::vector<std::string>& argv);

}  // namespace tessarine::platform
