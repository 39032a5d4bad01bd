#pragma once
// How a plugin runs its commands (one table of names and bodies) and reads
// their JSON arguments. A missing or mistyped argument throws CommandFailure,
// which the plugin's invoke turns into the call's error text, so bad input
// from the page never reaches the file system or the database.
// The texts follow the native commands' form:
//   invalid args `KEY` for command `COMMAND`: command COMMAND missing required key KEY
//   invalid args `KEY` for command `COMMAND`: invalid type: integer `5`, expected a string

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/call_arguments.hpp"
#include "shell/call_failure.hpp"
#include "shell/plugin.hpp"

namespace tessarine::shell::plugins {

// Runs one plugin command's body and settles it: its own failures answer
// their texts, anything unexpected names the plugin and the command.
template <typename Body>
InvokeResult run_guarded(std::string_view plugin, const PluginCall& call, Body&& body) {
  try {
    return body();
  } catch (const CommandFailure& e) {
    return InvokeResult::error(e.text);
  } catch (const std::exception& e) {
    return InvokeResult::error(std::string(plugin) + " " + call.command + " failed: " + e.what());
  }
}

// A plugin whose commands stand in one table, each name beside its body: the
// core asks the table which commands there are, and a call runs its entry
// under run_guarded.
class TablePlugin : public Plugin {
 public:
  struct Command {
    std::string_view name;
    std::function<InvokeResult(const PluginCall&)> run;
  };

  bool has_command(std::string_view command) const final { return find(command) != nullptr; }
  InvokeResult invoke(const PluginCall& call) final {
    const Command* command = find(call.command);
    if (command == nullptr) return InvokeResult::error(command_not_found(call.command));
    return run_guarded(name(), call, [&] { return command->run(call); });
  }

 protected:
  // Set once, by the plugin's constructor.
  void set_commands(std::vector<Command> commands) { commands_ = std::move(commands); }

 private:
  const Command* find(std::string_view name) const {
    for (const Command& c : commands_) {
      if (c.name == name) return &c;
    }
    return nullptr;
  }
  std::vector<Command> commands_;
};

inline CommandFailure arg_error(std::string_view command, std::string_view key, std::string_view reason) {
  return CommandFailure{invalid_args(key, command, reason)};
}

inline CommandFailure missing_key(std::string_view command, std::string_view key) {
  return arg_error(command, key, missing_key_reason(command, key));
}

inline CommandFailure wrong_type(std::string_view command, std::string_view key, const nlohmann::json& found,
                                 std::string_view expected) {
  return arg_error(command, key,
                   "invalid type: " + shell::describe_found(found) + ", expected " + std::string(expected));
}

// The member, or null when the key is absent. Present-but-null stays visible.
inline const nlohmann::json* find_member(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// For optional members: absent and null read alike.
inline const nlohmann::json* member(const nlohmann::json& args, std::string_view key) {
  const auto* v = find_member(args, key);
  return v == nullptr || v->is_null() ? nullptr : v;
}

inline const nlohmann::json& required_member(const nlohmann::json& args, std::string_view command,
                                             std::string_view key) {
  const auto* v = find_member(args, key);
  if (v == nullptr) throw missing_key(command, key);
  return *v;
}

inline std::string required_string(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const auto& v = required_member(args, command, key);
  if (!v.is_string()) throw wrong_type(command, key, v, "a string");
  return v.get<std::string>();
}

inline std::optional<std::string> optional_string(const nlohmann::json& args, std::string_view command,
                                                  std::string_view key) {
  const auto* v = member(args, key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) throw wrong_type(command, key, *v, "a string");
  return v->get<std::string>();
}

// An optional object of options; absent or null reads as an empty object.
inline nlohmann::json optional_object(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const auto* v = member(args, key);
  if (v == nullptr) return nlohmann::json::object();
  if (!v->is_object()) throw wrong_type(command, key, *v, "a map");
  return *v;
}

inline bool optional_bool(const nlohmann::json& object, std::string_view command, std::string_view key, bool fallback) {
  const auto* v = member(object, key);
  if (v == nullptr) return fallback;
  if (!v->is_boolean()) throw wrong_type(command, key, *v, "a boolean");
  return v->get<bool>();
}

}  // namespace tessarine::shell::plugins
