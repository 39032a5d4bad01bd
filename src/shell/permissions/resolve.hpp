#pragma once
// Turning one granted identifier ("fs:allow-mkdir", "core:window:default")
// into command keys and scope entries.

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/permissions/manifest.hpp"

namespace tessarine::shell {

struct Resolution {
  std::vector<std::string> allowed;  // command keys, one per permission that reaches them
  std::vector<std::string> denied;
  std::map<std::string, Scope> scopes;  // plugin key -> entries this identifier adds to its global scope

  bool operator==(const Resolution&) const = default;
};

// Thrown for an identifier that names no catalogue, permission or set, or
// whose sets nest without end. The host's own capability names none.
class UnknownPermission : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Resolves one identifier by itself: it splits at the last colon into plugin
// key and name, expands "default" and sets in member order, and takes every
// commands entry as a command name unchanged (no look-up among permissions).
// Throws UnknownPermission.
Resolution resolve_identifier(const ManifestMap& manifests, std::string_view identifier);

}  // namespace tessarine::shell
