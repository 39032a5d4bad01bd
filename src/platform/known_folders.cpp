#include "platform/known_folders.hpp"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "app_config.hpp"
#include "platform/os_error.hpp"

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
  auto config = env_path("XDG_CONFIG_HOME").value_or(home_dir / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_DESKTOP_DIR=\"";
    if (line.rfind(key, 0) != 0) continue;
    auto end = line.rfind('"');
    if (end == std::string::npos || end < key.size()) return std::nullopt;
    std::string value = line.substr(key.size(), end - key.size());
    if (value.rfind("$HOME", 0) == 0) {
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

std::optional<std::string> create_missing_folder(const std::filesystem::path& folder) {
  // The missing folders, deepest first; the walk up ends at the first one
  // that exists (whatever it is: a file there fails the mkdir below it).
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) break;
    if (errno != ENOENT) return os_error_text(errno);
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Another program may create the same folder meanwhile.
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) return os_error_text(errno);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> app_data_folder() {
  auto base = roaming_app_data();
  if (!base) return std::nullopt;
  return *base / config::kIdentifier;
}

}  // namespace tessarine::platform
