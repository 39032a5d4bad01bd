#include "shell/plugins/path.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/known_folders.hpp"
#include "shell/plugins/args.hpp"

namespace tessarine::shell::plugins {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

std::optional<stdfs::path> env_folder(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v != '/') return std::nullopt;
  return stdfs::path(v);
}

std::optional<stdfs::path> xdg_folder(const char* name, const char* below_home) {
  if (auto p = env_folder(name)) return p;
  if (auto home = env_folder("HOME")) return *home / below_home;
  return std::nullopt;
}

// Linux stands in for Windows: the roaming and the local application folders
// are both the one XDG data folder, and the application's configuration
// folder is that folder too, as it is on Windows.
std::optional<stdfs::path> base_directory(int64_t code, const DataFolder& data_folder,
                                          const std::string& app_identifier) {
  if (code < 0 || code > 1000) throw CommandFailure{"unsupported base directory " + std::to_string(code)};
  switch (static_cast<BaseDirectory>(code)) {
    case BaseDirectory::kAppConfig:
    case BaseDirectory::kAppData:
    case BaseDirectory::kAppLocalData:
      return data_folder ? data_folder() : std::nullopt;
    case BaseDirectory::kAppCache:
      if (auto cache = xdg_folder("XDG_CACHE_HOME", ".cache")) return *cache / app_identifier;
      return std::nullopt;
    case BaseDirectory::kCache:
      return xdg_folder("XDG_CACHE_HOME", ".cache");
    case BaseDirectory::kConfig:
      return xdg_folder("XDG_CONFIG_HOME", ".config");
    case BaseDirectory::kData:
    case BaseDirectory::kLocalData:
      return platform::roaming_app_data();
    case BaseDirectory::kTemp:
      return env_folder("TMPDIR").value_or("/tmp");
    case BaseDirectory::kDesktop:
      return platform::desktop_folder();
    case BaseDirectory::kHome:
      return env_folder("HOME");
  }
  throw CommandFailure{"unsupported base directory " + std::to_string(code)};
}

InvokeResult resolve_directory(const PluginCall& call, const DataFolder& data_folder,
                               const std::string& app_identifier) {
  const auto* code = &required_member(call.args, call.command, "directory");
  if (!code->is_number_integer()) throw wrong_type(call.command, "directory", *code, "a base-directory code");
  auto below = optional_string(call.args, call.command, "path");
  auto folder = base_directory(code->get<int64_t>(), data_folder, app_identifier);
  if (!folder) return InvokeResult::error(platform::kUnknownPath);
  if (below && !below->empty()) *folder /= *below;
  return InvokeResult::value(folder->string());
}

// Joins like a file system path: a segment that starts with "/" starts over,
// and no doubled separators appear between segments.
InvokeResult join(const PluginCall& call) {
  const auto* paths = &required_member(call.args, call.command, "paths");
  if (!paths->is_array()) throw wrong_type(call.command, "paths", *paths, "a sequence of strings");
  stdfs::path joined;
  for (const auto& segment : *paths) {
    if (!segment.is_string()) throw wrong_type(call.command, "paths", segment, "a string segment");
    const auto& s = segment.get_ref<const std::string&>();
    if (s.empty()) continue;
    joined /= s;
  }
  return InvokeResult::value(joined.string());
}

}  // namespace

PathPlugin::PathPlugin(DataFolder data_folder, std::string app_identifier)
    : data_folder_(std::move(data_folder)), app_identifier_(std::move(app_identifier)) {
  set_commands({
      {"resolve_directory",
       [this](const PluginCall& call) { return resolve_directory(call, data_folder_, app_identifier_); }},
      {"join", join},
  });
}

// Both commands only read the environment and the arguments, except the
// desktop folder, which reads the user's folder settings from disk.
bool PathPlugin::answers_at_once(const PluginCall& call) const {
  if (call.command == "join") return true;
  if (call.command != "resolve_directory") return false;
  auto code = call.args.find("directory");
  return code == call.args.end() || !code->is_number_integer() ||
         code->get<int64_t>() != static_cast<int64_t>(BaseDirectory::kDesktop);
}

}  // namespace tessarine::shell::plugins
