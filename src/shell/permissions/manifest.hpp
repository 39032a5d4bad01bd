#pragma once
// The permission catalogues of the shell and its plugins. Each component
// publishes its permissions in one catalogue (a PermissionManifest) keyed by
// its plugin key ("core:window", "fs", ...); a capability grants identifiers
// from them, which the authority resolves into command grants and scopes.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.hpp"

namespace tessarine::shell {

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allow_commands;  // command names, in order
  std::vector<std::string> deny_commands;
  std::optional<std::vector<ScopeEntry>> scope_allow;
  std::optional<std::vector<ScopeEntry>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;
};

// Members name permissions or sets of the same catalogue; only the default
// permission of "core" lists full identifiers of other catalogues.
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_permission;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

// Plugin key -> catalogue, in key order.
using ManifestMap = std::map<std::string, PermissionManifest>;

// The thirteen catalogues the host carries: core and its nine components,
// fs, opener and sql.
ManifestMap build_manifests();

// "plugin:" + plugin name + "|" + command; a core component's plugin name is
// its key without "core:" (core:window + title -> "plugin:window|title").
std::string command_key(std::string_view plugin_key, std::string_view command);

}  // namespace tessarine::shell
