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

// "invalid args `KEY` for command `NAME`: REASON"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// "invalid args for command `NAME`: REASON", for arguments that cannot be
// read as far as any of their members (text after the object, a missing
// comma between members, bytes that are not UTF-8).
std::string unreadable_args(std::string_view command, std::string_view reason);

}  // namespace tessarine
