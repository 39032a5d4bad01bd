#pragma once
// plugin:opener: open_url {url, with?} hands a URL inside the opener's scope
// (mailto:, tel:, http://, https://) to the desktop's default handler.

#include <string_view>

#include "shell/plugins/args.hpp"

namespace tessarine::shell::plugins {

inline constexpr std::string_view kNotAllowedToOpenUrl = "Not allowed to open url ";

// The desktop's default handler, found on PATH (tests put a recorder first).
inline constexpr const char* kDefaultOpener = "xdg-open";

class OpenerPlugin final : public TablePlugin {
 public:
  OpenerPlugin();
  std::string_view name() const override { return "opener"; }
};

}  // namespace tessarine::shell::plugins
