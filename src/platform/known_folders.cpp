/*
 * Resolves the application's data folder and the user's desktop from XDG variables and
 * user-dirs.dirs, falling back to folders under HOME; an answer is absent when a needed variable
 * is unset, empty or relative.
 */
#include "platform/known_folders.hpp"

#include <cstdlib>
#include <fstream>

#include "app_config.hpp"

namespace tessarine::platform {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::filesystem::path p(v);
  // The XDG rules ignore relative values.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> home() { return env_path("HOME"); }

// Reads XDG_DESKTOP_DIR="$HOME/..." from user-dirs.dirs. Only the two forms
// that file allows are accepted: "$HOME/relative" and "/absolute".
std::optional<std::filesystem::path> user_dirs_desktop(const std::filesystem::path& home_dir) {
  // A missing or unreadable file makes getline fail at once, so the search answers none and the
  // caller falls back to HOME/Desktop.
  auto config = env_path("XDG_CONFIG_HOME").value_or(home_dir / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_DESKTOP_DIR=\"";
    // A prefix test: an indented or commented-out line does not match, and the first matching line
    // decides.
    if (line.rfind(key, 0) != 0) continue;
    auto end = line.rfind('"');
    // end is the last quote; a line holding only the key's own quote gives end = key.size() - 1,
    // which is rejected here.
    if (end == std::string::npos || end < key.size()) return std::nullopt;
    std::string value = line.substr(key.size(), end - key.size());
    if (value.rfind("$HOME", 0) == 0) {
      // "$HOME/Documents/Desk" gives home/Documents/Desk, while "$HOME" or "$HOME/" leaves rest
      // empty and answers home itself.
      std::string rest = value.substr(5);
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      return rest.empty() ? home_dir : home_dir / rest;
    }
    if (!value.empty() && value.front() == '/') return std::filesystem::path(value);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data() {
  if (auto p = env_path("XDG_DATA_HOME")) return p;
  if (auto h = home()) return *h / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> desktop_folder() {
  auto h = home();
  if (!h) return std::nullopt;
  if (auto d = user_dirs_desktop(*h)) return d;
  return *h / "Desktop";
}

std::optional<std::filesystem::path> app_data_folder() {
  auto base = roaming_app_data();
  if (!base) return std::nullopt;
  return *base / config::kIdentifier;
}

}  // namespace tessarine::platform
