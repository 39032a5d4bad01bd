#pragma once
// plugin:fs: the file commands the interface uses to keep its per-unit files
// in the data folder: mkdir, write_file, read_file, read_text_file, remove and
// exists. Every path is checked against the plugin's global scope before
// anything is touched.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/plugin.hpp"
#include "shell/plugins/data_folder.hpp"

namespace tessarine::shell::plugins {

inline constexpr std::string_view kForbiddenPath = "forbidden path: ";

// The real path that `path` names: symbolic links followed, "." and ".."
// applied after each link is resolved (as the kernel does), missing components
// kept as written. With `keep_last` the last component is not followed when it
// is a link, so that the link itself is named. Fails for a relative path, a
// NUL byte or a loop of links.
std::optional<std::filesystem::path> resolve_real_path(std::string_view path, bool keep_last = false);

// Decodes %XX escapes; none when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

class FsPlugin final : public Plugin {
 public:
  explicit FsPlugin(DataFolder data_folder);
  std::string_view name() const override { return "fs"; }
  bool has_command(std::string_view command) const override;
  InvokeResult invoke(const PluginCall& call) override;

 private:
  DataFolder data_folder_;
};

}  // namespace tessarine::shell::plugins
