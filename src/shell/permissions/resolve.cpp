/*
 * Expands one granted identifier into command keys and scope entries by walking the catalogues
 * recursively. identifier() splits at the last colon, so "core:window:default" gives key
 * "core:window" and name "default". name() then expands the default set, a permission or a set,
 * and contribute() appends a permission's command keys and scope entries to the shared Resolution
 * in the order they are reached. Each step passes depth plus one, and guard() throws once the
 * depth passes kMaxDepth.
 */
#include "shell/permissions/resolve.hpp"

#include <string>

namespace tessarine::shell {
namespace {

// Deep enough for any real catalogue (the deepest carried chain is 3); a
// catalogue whose sets name each other in a ring stops here instead of
// overflowing the stack.
constexpr int kMaxDepth = 16;

class Resolver {
 public:
  Resolver(const ManifestMap& manifests, Resolution& out) : manifests_(manifests), out_(out) {}

  void identifier(std::string_view id, int depth) {
    guard(id, depth);
    const std::size_t colon = id.rfind(':');
    if (colon == std::string_view::npos)
      throw UnknownPermission("permission identifier without a plugin key: " + std::string(id));
    const std::string key(id.substr(0, colon));
    const auto manifest = manifests_.find(key);
    if (manifest == manifests_.end()) throw UnknownPermission("no permission catalogue for " + std::string(id));
    name(key, manifest->second, id.substr(colon + 1), depth + 1);
  }

 private:
  void name(const std::string& key, const PermissionManifest& manifest, std::string_view name_, int depth) {
    guard(name_, depth);
    // The name "default" is always taken as the default set and is never looked up among
    // permissions or sets.
    if (name_ == "default") {
      if (!manifest.default_permission) throw UnknownPermission(key + " has no default permission");
      for (const std::string& member : manifest.default_permission->members) {
        if (member.find(':') != std::string::npos) {
          identifier(member, depth + 1);
        } else {
          name(key, manifest, member, depth + 1);
        }
      }
      return;
    }
    const std::string wanted(name_);
    // Permissions are searched before sets, so a name found in both resolves as the permission.
    if (const auto p = manifest.permissions.find(wanted); p != manifest.permissions.end()) {
      contribute(key, p->second);
      return;
    }
    if (const auto s = manifest.permission_sets.find(wanted); s != manifest.permission_sets.end()) {
      // Set members are always names in the same catalogue; unlike default members, a colon in
      // them is not sent to identifier().
      for (const std::string& member : s->second.members) name(key, manifest, member, depth + 1);
      return;
    }
    throw UnknownPermission("unknown permission " + key + ":" + wanted);
  }

  void contribute(const std::string& key, const Permission& p) {
    // Nothing is de-duplicated: two permissions that reach one command add its key twice.
    for (const std::string& command : p.allow_commands) out_.allowed.push_back(command_key(key, command));
    for (const std::string& command : p.deny_commands) out_.denied.push_back(command_key(key, command));
    if (p.scope_allow) {
      // The scopes entry for a key is created only when a permission carries a scope list, so
      // permissions without one leave scopes untouched.
      auto& allow = out_.scopes[key].allow;
      allow.insert(allow.end(), p.scope_allow->begin(), p.scope_allow->end());
    }
    if (p.scope_deny) {
      auto& deny = out_.scopes[key].deny;
      deny.insert(deny.end(), p.scope_deny->begin(), p.scope_deny->end());
    }
  }

  static void guard(std::string_view what, int depth) {
    if (depth > kMaxDepth) throw UnknownPermission("permission sets nest without end at " + std::string(what));
  }

  const ManifestMap& manifests_;
  Resolution& out_;
};

}  // namespace

Resolution resolve_identifier(const ManifestMap& manifests, std::string_view identifier) {
  Resolution out;
  Resolver(manifests, out).identifier(identifier, 0);
  return out;
}

}  // namespace tessarine::shell
