#pragma once
// Reading the JSON arguments of a plugin call. A missing or mistyped argument
// throws ArgError, which each plugin's invoke turns into the call's error text,
// so bad input from the page never reaches the file system or the database.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessarine::shell::plugins {

struct ArgError {
  std::string text;
};

// "invalid args `KEY` for command `COMMAND`: WHAT"
inline ArgError arg_error(std::string_view command, std::string_view key, std::string_view what) {
  return ArgError{"invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
                  std::string(what)};
}

inline const nlohmann::json* member(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

inline std::string required_string(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const auto* v = member(args, key);
  if (v == nullptr) throw arg_error(command, key, "missing required key");
  if (!v->is_string()) throw arg_error(command, key, "expected a string");
  return v->get<std::string>();
}

inline std::optional<std::string> optional_string(const nlohmann::json& args, std::string_view command,
                                                  std::string_view key) {
  const auto* v = member(args, key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) throw arg_error(command, key, "expected a string");
  return v->get<std::string>();
}

// An optional object of options; absent or null reads as an empty object.
inline nlohmann::json optional_object(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const auto* v = member(args, key);
  if (v == nullptr) return nlohmann::json::object();
  if (!v->is_object()) throw arg_error(command, key, "expected an object");
  return *v;
}

inline bool optional_bool(const nlohmann::json& object, std::string_view command, std::string_view key,
                          bool fallback) {
  const auto* v = member(object, key);
  if (v == nullptr) return fallback;
  if (!v->is_boolean()) throw arg_error(command, key, "expected a boolean");
  return v->get<bool>();
}

}  // namespace tessarine::shell::plugins
