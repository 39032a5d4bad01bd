/*
 * Fills a shell::AppContext from compiled-in constants: product details, the single window,
 * package information, embedded assets, the window icon and a permission authority. The authority
 * is built from the shell's manifests and the single capability that main_capability returns.
 */
#include "main/app_context.hpp"

#include <memory>

#include "app_config.hpp"
#include "config/capability.hpp"
#include "config/window.hpp"
#include "shell/window_icon.hpp"

namespace tessarine {

shell::Capability main_capability() {
  shell::Capability c;
  // The identifiers are copied as written; they are resolved against the catalogues only when
  // PermissionAuthority::build runs.
  c.permissions.assign(config::kMainCapabilityPermissions.begin(), config::kMainCapabilityPermissions.end());
  c.windows = {std::string(config::kMainWindowLabel)};
  // Marked local, so the capability covers only the application's own content.
  c.context = shell::ExecutionContext{.local = true};
  return c;
}

shell::AppContext build_app_context(const shell::EmbeddedAssetTable& assets) {
  shell::AppContext ctx;
  ctx.config.product_name = config::kProductName;
  ctx.config.version = config::kVersion;
  ctx.config.identifier = config::kIdentifier;
  ctx.config.window = shell::WindowConfig{
      .label = config::window::kLabel,
      .url = config::window::kStartPage,
      .title = config::window::kTitle,
      .width = config::window::kWidth,
      .height = config::window::kHeight,
      .resizable = config::window::kResizable,
      .drag_drop_enabled = config::window::kDragDropEnabled,
  };
  // parse_semantic_version runs on kVersion here, so a malformed version text throws out of
  // build_app_context.
  ctx.package = shell::PackageInfo{
      .name = config::kProductName,
      .version = shell::parse_semantic_version(config::kVersion),
      .authors = config::kAuthors,
      .description = config::kDescription,
      .package_name = config::kPackageName,
  };
  assets.setup();
  // Only a pointer is kept, so the asset table must outlive the returned context.
  ctx.assets = &assets;
  ctx.window_icon_rgba = std::span<const unsigned char>(shell::kWindowIconRgba, sizeof shell::kWindowIconRgba);
  ctx.authority = std::make_shared<const shell::PermissionAuthority>(
      shell::PermissionAuthority::build(shell::build_manifests(), {main_capability()}));
  return ctx;
}

}  // namespace tessarine
