#pragma once
// The permission authority: the catalogues and the resolved capabilities the
// application hands over, built once with the context and read-only
// afterwards, so checks from any thread need no lock.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/call_origin.hpp"
#include "shell/permissions/manifest.hpp"
#include "shell/plugin.hpp"

namespace tessarine::shell {

// Which pages a grant covers: local content, or remote pages whose URL
// matches a glob pattern.
struct ExecutionContext {
  bool local = true;
  std::string url_pattern;
  bool operator==(const ExecutionContext&) const = default;
};

struct CommandGrant {
  std::optional<std::uint64_t> scope_id;  // entry of the command scope store
  std::vector<std::string> windows;       // glob patterns over window labels
  std::vector<std::string> webviews;      // glob patterns over webview labels
  ExecutionContext context;
  bool operator==(const CommandGrant&) const = default;
};

// A set of identifiers granted to some windows/webviews for one kind of page.
struct Capability {
  std::vector<std::string> permissions;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  ExecutionContext context;
};

using CommandTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;
using ScopeTable = std::map<std::string, Scope, std::less<>>;

// The answer for one "plugin:NAME|COMMAND" call from the page.
struct PluginCallAccess {
  bool admitted = false;
  std::string plugin;                       // "fs"
  std::string command;                      // "mkdir"; empty when the name has no "|"
  const Scope* global_scope = nullptr;      // the plugin's global scope, or null when it has none
  std::vector<const CommandGrant*> grants;  // the grants that admitted the call
  std::string refusal;                      // set when refused: "Command plugin:fs|x not allowed by ACL"
};

inline constexpr std::string_view kPluginCommandPrefix = "plugin:";

// "Command " + key + " not allowed by ACL".
std::string not_allowed_text(std::string_view command_key);

class PermissionAuthority {
 public:
  // Throws UnknownPermission when a capability names an unknown identifier.
  static PermissionAuthority build(ManifestMap manifests, const std::vector<Capability>& capabilities);

  // The grants of `command_key` ("plugin:fs|mkdir") that admit a call from
  // this window/webview and origin, or nullopt when the call is refused
  // (denied key, unknown key, or no grant matching). Never empty when set.
  std::optional<std::vector<const CommandGrant*>> check_command_access(std::string_view command_key,
                                                                       std::string_view window_label,
                                                                       std::string_view webview_label,
                                                                       const CallOrigin& origin) const;

  // Splits a plugin command name as the page sent it ("plugin:fs|mkdir"): the
  // plugin name runs up to the first "|", the command name to the next "|" or
  // the end; the key "plugin:NAME|COMMAND" built from them is checked. The
  // caller routes names without the "plugin:" prefix to the application
  // commands instead; given one here it is refused.
  PluginCallAccess check_plugin_call(std::string_view name, const CallOrigin& origin,
                                     std::string_view window_label = "main",
                                     std::string_view webview_label = "main") const;

  // The scope every call of this plugin key ("fs", "opener") is held to, or
  // null when it has none.
  const Scope* global_scope(std::string_view plugin_key) const;

  const ManifestMap& manifests() const { return manifests_; }
  const CommandTable& allowed_commands() const { return allowed_; }
  const CommandTable& denied_commands() const { return denied_; }
  const std::map<std::uint64_t, Scope>& command_scopes() const { return command_scopes_; }
  const ScopeTable& global_scopes() const { return global_scopes_; }
  // Off: the four application commands go to dispatch unchecked.
  bool check_application_commands() const { return check_application_commands_; }

 private:
  ManifestMap manifests_;
  CommandTable allowed_;
  CommandTable denied_;
  std::map<std::uint64_t, Scope> command_scopes_;
  ScopeTable global_scopes_;
  bool check_application_commands_ = false;
};

}  // namespace tessarine::shell
