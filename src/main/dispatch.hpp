#pragma once
// The handler of the application's own commands. Unlike plugin calls they
// need no permission; their names, argument keys and refusal texts are part
// of the interface's contract.

#include <string>
#include <string_view>

#include "shell/invoke.hpp"
#include "shell/task_pool.hpp"

namespace tessarine {

// Starts the command's task on `pool` and returns true at once, or returns
// false for a name it does not know (the caller then answers "Command NAME
// not found"). `args_json` is the arguments object as the page sent it.
bool dispatch_command(std::string_view name, std::string args_json, shell::Respond respond, shell::TaskPool& pool);

// Whether dispatch_command takes `name`.
bool is_command(std::string_view name);

}  // namespace tessarine
