#include "shell/core.hpp"

namespace tessarine::shell {

std::optional<std::string> ShellCore::check_access(std::string_view key, std::string_view plugin_name,
                                                   const CallOrigin& origin, const Scope*& scope) const {
  scope = nullptr;
  std::string refusal = "Command " + std::string(key) + " not allowed by ACL";
  // The credential store is our own facility, outside the permission
  // catalogues: only pages the shell served may reach it.
  if (plugin_name == "credentials") {
    if (origin.local) return std::nullopt;
    return refusal;
  }
  return refusal;
}

}  // namespace tessarine::shell
