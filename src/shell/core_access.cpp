#include "shell/core.hpp"
#include "shell/permissions/authority.hpp"

namespace tessarine::shell {

std::optional<std::string> ShellCore::check_access(std::string_view key, const Plugin* plugin,
                                                   const CallOrigin& origin, const Scope*& scope) const {
  scope = nullptr;
  if (plugin != nullptr && plugin->access() == PluginAccess::own_pages) {
    if (origin.local) return std::nullopt;
    return not_allowed_text(key);
  }
  // A context built without an authority grants nothing.
  if (!context_.authority) return not_allowed_text(key);
  // The one window and its one web view carry the same label.
  const std::string& label = context_.config.window.label;
  PluginCallAccess access = context_.authority->check_plugin_call(key, origin, label, label);
  if (!access.admitted) return std::move(access.refusal);
  scope = access.global_scope;
  return std::nullopt;
}

}  // namespace tessarine::shell
