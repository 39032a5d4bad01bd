/*
 * Builds the permission tables from capabilities and answers the check for each call. build
 * resolves each identifier of a capability against the manifests. It appends a grant copied from
 * the capability to each allowed or denied key, and merges the scope entries into one global scope
 * per plugin key. check_plugin_call splits the page's name and rebuilds the key for
 * check_command_access, where a deny beats any allow and only grants whose context and labels
 * match are kept. It then attaches the plugin's global scope.
 */
#include "shell/permissions/authority.hpp"

#include <fnmatch.h>

#include <string>
#include <utility>

#include "shell/permissions/resolve.hpp"

namespace tessarine::shell {
namespace {

// Plain glob: "*", "?" and brackets; "main" matches the label "main" only.
bool glob_matches(const std::string& pattern, std::string_view text) {
  // Flags 0 make '/' and a leading '.' ordinary, so "*" matches any label. The copy supplies the
  // terminating NUL that fnmatch needs.
  return ::fnmatch(pattern.c_str(), std::string(text).c_str(), 0) == 0;
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const std::string& p : patterns) {
    if (glob_matches(p, label)) return true;
  }
  return false;
}

// A local grant covers only local origins. A remote grant covers only non-local origins whose URL
// matches its pattern.
bool context_matches(const ExecutionContext& context, const CallOrigin& origin) {
  if (context.local) return origin.local;
  return !origin.local && glob_matches(context.url_pattern, origin.url);
}

}  // namespace

std::string not_allowed_text(std::string_view command_key) {
  std::string text = "Command ";
  text.append(command_key).append(" not allowed by ACL");
  return text;
}

PermissionAuthority PermissionAuthority::build(ManifestMap manifests, const std::vector<Capability>& capabilities) {
  PermissionAuthority a;
  for (const Capability& capability : capabilities) {
    // build leaves scope_id unset, and it never fills command_scopes_ or turns on
    // check_application_commands_.
    const CommandGrant grant{.scope_id = std::nullopt,
                             .windows = capability.windows,
                             .webviews = capability.webviews,
                             .context = capability.context};
    // Each identifier stands alone: a key reached twice gets two grants and a
    // scope entry reached twice stands twice.
    for (const std::string& id : capability.permissions) {
      const Resolution r = resolve_identifier(manifests, id);
      for (const std::string& key : r.allowed) a.allowed_[key].push_back(grant);
      for (const std::string& key : r.denied) a.denied_[key].push_back(grant);
      for (const auto& [plugin_key, scope] : r.scopes) {
        Scope& global = a.global_scopes_[plugin_key];
        global.allow.insert(global.allow.end(), scope.allow.begin(), scope.allow.end());
        global.deny.insert(global.deny.end(), scope.deny.begin(), scope.deny.end());
      }
    }
  }
  a.manifests_ = std::move(manifests);
  return a;
}

std::optional<std::vector<const CommandGrant*>> PermissionAuthority::check_command_access(
    std::string_view command_key, std::string_view window_label, std::string_view webview_label,
    const CallOrigin& origin) const {
  // One deny grant refuses the key whatever the window, webview or context.
  if (denied_.contains(command_key)) return std::nullopt;
  const auto found = allowed_.find(command_key);
  if (found == allowed_.end()) return std::nullopt;

  std::vector<const CommandGrant*> kept;
  for (const CommandGrant& grant : found->second) {
    if (!context_matches(grant.context, origin)) continue;
    // Either label may admit: a grant with windows {"main"} and no webviews admits window "main"
    // from any webview.
    if (any_matches(grant.webviews, webview_label) || any_matches(grant.windows, window_label)) {
      kept.push_back(&grant);
    }
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

PluginCallAccess PermissionAuthority::check_plugin_call(std::string_view name, const CallOrigin& origin,
                                                        std::string_view window_label,
                                                        std::string_view webview_label) const {
  PluginCallAccess access;
  // A name without the "plugin:" prefix is refused here, with the name itself quoted in the text.
  if (!name.starts_with(kPluginCommandPrefix)) {
    access.refusal = not_allowed_text(name);
    return access;
  }
  std::string_view rest = name.substr(kPluginCommandPrefix.size());
  const std::size_t bar = rest.find('|');
  // "plugin:fs|mkdir|x" gives plugin "fs" and command "mkdir". "plugin:fs" gives an empty command
  // and the key "plugin:fs|".
  access.plugin = std::string(rest.substr(0, bar));
  if (bar != std::string_view::npos) {
    std::string_view after = rest.substr(bar + 1);
    access.command = std::string(after.substr(0, after.find('|')));
  }

  // The key is rebuilt from the two parts, so anything after a second "|" plays no part in the
  // check.
  const std::string key = std::string(kPluginCommandPrefix) + access.plugin + "|" + access.command;
  auto grants = check_command_access(key, window_label, webview_label, origin);
  if (!grants) {
    access.refusal = not_allowed_text(key);
    return access;
  }
  access.admitted = true;
  access.grants = std::move(*grants);
  // A core component's scope would sit under "core:NAME"; none has one, but
  // look there too so a plugin name maps to its key either way.
  access.global_scope = global_scope(access.plugin);
  // The lookup falls back to "core:" + plugin when the bare plugin name has no global scope.
  if (access.global_scope == nullptr) access.global_scope = global_scope("core:" + access.plugin);
  return access;
}

const Scope* PermissionAuthority::global_scope(std::string_view plugin_key) const {
  // The returned pointer refers into global_scopes_, which is not modified after build, so it
  // stays valid as long as the authority lives.
  const auto found = global_scopes_.find(plugin_key);
  return found == global_scopes_.end() ? nullptr : &found->second;
}

}  // namespace tessarine::shell
