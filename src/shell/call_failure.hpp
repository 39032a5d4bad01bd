#pragma once
// How a call fails. A command's body and a plugin's command fail one way,
// by throwing CommandFailure with the text the page's promise is rejected
// with; the texts that several of them give are built here, once.

#include <string>
#include <string_view>

namespace tessarine::shell {

// A failure whose text the page sees unchanged.
struct CommandFailure {
  std::string text;
};

// "Command NAME not found": a name no command or plugin bears.
inline std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// "invalid args `KEY` for command `NAME`: REASON": the first missing or
// mistyped argument.
inline std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// The reason of a missing argument: "command NAME missing required key KEY".
inline std::string missing_key_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

// "invalid args for command `NAME`: REASON", for arguments that cannot be
// read as far as any of their members (not JSON, text after the object, not
// an object, bytes that are not UTF-8).
inline std::string unreadable_args(std::string_view command, std::string_view reason) {
  return "invalid args for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace tessarine::shell
