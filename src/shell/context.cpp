#include "shell/context.hpp"

#include <charconv>
#include <stdexcept>

#include "app_config.hpp"
#include "config/window.hpp"
#include "shell/permissions/authority.hpp"
#include "shell/window_icon.hpp"

namespace tessarine::shell {

SemanticVersion parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') throw std::invalid_argument("malformed version: " + std::string(text));
      ++p;
    }
    // Digits only, no leading zeros: the semantic-version grammar.
    if (p == end || *p < '0' || *p > '9' || (*p == '0' && p + 1 != end && *(p + 1) != '.'))
      throw std::invalid_argument("malformed version: " + std::string(text));
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) throw std::invalid_argument("malformed version: " + std::string(text));
    p = next;
  }
  if (p != end) throw std::invalid_argument("malformed version: " + std::string(text));
  return v;
}

AppContext build_generated_context(const EmbeddedAssetTable& assets) {
  AppContext ctx;
  ctx.config.product_name = config::kProductName;
  ctx.config.version = config::kVersion;
  ctx.config.identifier = config::kIdentifier;
  ctx.config.window = WindowConfig{
      .label = config::window::kLabel,
      .url = config::window::kStartPage,
      .title = config::window::kTitle,
      .width = config::window::kWidth,
      .height = config::window::kHeight,
      .resizable = config::window::kResizable,
      .drag_drop_enabled = config::window::kDragDropEnabled,
  };
  ctx.package = PackageInfo{
      .name = config::kProductName,
      .version = parse_semantic_version(config::kVersion),
      .authors = config::kAuthors,
      .description = config::kDescription,
      .package_name = config::kPackageName,
  };
  assets.setup();
  ctx.assets = &assets;
  ctx.window_icon_rgba = std::span<const unsigned char>(kWindowIconRgba, sizeof kWindowIconRgba);
  ctx.authority = std::make_shared<const PermissionAuthority>(PermissionAuthority::build());
  return ctx;
}

}  // namespace tessarine::shell
