#include "config/capability.hpp"
#include "shell/core.hpp"
#include "shell/permissions/authority.hpp"

namespace tessarine::shell {

std::optional<std::string> ShellCore::check_access(std::string_view key, std::string_view plugin_name,
                                                   const CallOrigin& origin, const Scope*& scope) const {
  scope = nullptr;
  // The credential store is our own facility, outside the permission
  // catalogues: only pages the shell served may reach it.
  if (plugin_name == "credentials") {
    if (origin.local) return std::nullopt;
    return not_allowed_text(key);
  }
  // A context built without an authority grants nothing.
  if (!context_.authority) return not_allowed_text(key);
  // The one window and its one web view both carry the label "main".
  PluginCallAccess access =
      context_.authority->check_plugin_call(key, origin, config::kMainWindowLabel, config::kMainWindowLabel);
  if (!access.admitted) return std::move(access.refusal);
  scope = access.global_scope;
  return std::nullopt;
}

}  // namespace tessarine::shell
