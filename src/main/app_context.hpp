#pragma once
// What this application hands the shell: its constants and window
// (config/), the capability of its window, the interface files and the icon.

#include "shell/asset_table.hpp"
#include "shell/context.hpp"
#include "shell/permissions/authority.hpp"

namespace tessarine {

// The program's only capability: the identifiers of config/capability.hpp
// for the window, local content only.
shell::Capability main_capability();

// Builds the context from the compiled-in configuration. Throws on a
// malformed compiled-in text (the version).
shell::AppContext build_app_context(const shell::EmbeddedAssetTable& assets);

}  // namespace tessarine
