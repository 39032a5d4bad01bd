#include "shell/plugins/opener.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/process.hpp"
#include "shell/plugins/args.hpp"
#include "shell/scope_glob.hpp"

namespace tessarine::shell::plugins {
namespace {

// Control characters have no place in a URL; refusing them keeps line breaks
// and escapes away from the handler program and its logs.
bool has_control_character(std::string_view url) {
  return std::any_of(url.begin(), url.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

InvokeResult open_url(const PluginCall& call) {
  auto url = required_string(call.args, call.command, "url");
  auto with = optional_string(call.args, call.command, "with");
  std::string refusal = std::string(kNotAllowedToOpenUrl) + url;
  if (with) refusal += " with " + *with;
  if (has_control_character(url) || !scope_allows(call.global_scope, "url", url, GlobKind::url, {})) {
    return InvokeResult::error(refusal);
  }
  // The page may not choose which program runs: a named program would let it
  // start anything on the machine with an argument of its choosing.
  if (with) return InvokeResult::error(refusal + ": opening with a named program is not supported");

  std::string program = kDefaultOpener;
  if (auto err = platform::spawn_detached({program, url})) {
    return InvokeResult::error("failed to start " + program + ": " + *err);
  }
  return InvokeResult::value(nullptr);
}

}  // namespace

OpenerPlugin::OpenerPlugin() { set_commands({{"open_url", open_url}}); }

}  // namespace tessarine::shell::plugins
