#pragma once
// The application context: everything the shell needs to create the window
// and serve the page, built once at start-up by the program (src/main/) from
// its own definitions, and read-only afterwards.

#include <memory>
#include <span>
#include <string>

#include "shell/asset_table.hpp"

namespace tessarine::shell {

class PermissionAuthority;

struct SemanticVersion {
  int major = 0, minor = 0, patch = 0;
  bool operator==(const SemanticVersion&) const = default;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 800;
  int height = 600;
  bool resizable = true;
  // Off: files dropped on the window reach the page instead of the shell.
  bool drag_drop_enabled = true;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  // The page runs with no content security policy and no global API object.
  bool content_security_policy = false;
  bool global_api = false;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  const EmbeddedAssetTable* assets = nullptr;
  std::span<const unsigned char> window_icon_rgba;  // 32 x 32
  std::shared_ptr<const PermissionAuthority> authority;
};

SemanticVersion parse_semantic_version(std::string_view text);  // throws std::invalid_argument

}  // namespace tessarine::shell
