#pragma once
// Starting another program and letting it run on its own: the URL opener's
// default browser, the program a file type is associated with.

#include <sys/types.h>

#include <optional>
#include <string>
#include <variant>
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

// The one way this program starts another: as above, but answering the
// child's pid (or the error text) and leaving the waiting to the caller.
// With `stdout_fd`, the child's standard output is that descriptor instead of
// /dev/null.
std::variant<pid_t, std::string> start_process(const std::vector<std::string>& argv, int stdout_fd = -1);

}  // namespace tessarine::platform
