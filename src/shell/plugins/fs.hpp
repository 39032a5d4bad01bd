#pragma once
// plugin:fs: the file commands the interface uses to keep its per-unit files
// in the data folder: mkdir, write_file, read_file, read_text_file, remove and
// exists. Every path is checked against the plugin's global scope before
// anything is touched, then opened again beneath an open descriptor of the
// data folder (the scope's root) without following links out of it, and the
// operation works on that descriptor: what was checked is what is touched,
// even when the folders change in between.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/plugins/args.hpp"
#include "shell/plugins/data_folder.hpp"

namespace tessarine::shell::plugins {

inline constexpr std::string_view kForbiddenPath = "forbidden path: ";
// A mode with the setuid, setgid or sticky bit.
inline constexpr std::string_view kInvalidMode = "Invalid mode";

// The real path that `path` names: symbolic links followed, "." and ".."
// applied after each link is resolved (as the kernel does), missing components
// kept as written. With `keep_last` the last component is not followed when it
// is a link, so that the link itself is named. Fails for a relative path, a
// NUL byte or a loop of links.
std::optional<std::filesystem::path> resolve_real_path(std::string_view path, bool keep_last = false);

// Where the real path `real` lies beneath the real folder `root`: its path
// relative to it ("" for the folder itself), or none when it lies elsewhere.
// Every plugin that opens files in the data folder confines them with this.
std::optional<std::string> relative_beneath(const std::filesystem::path& real, const std::filesystem::path& root);

// The path and options of a write_file whose bytes came as the body. The
// page sends the path URI-encoded in the "path" header; the front end hands
// header values over decoded once (shell/request_headers.hpp), so the value
// is the path itself. The "options" header is a JSON object, or absent,
// empty or null for none. Anything else throws CommandFailure with the
// refusal text.
struct WriteFileHeaders {
  std::string path;
  nlohmann::json options;
};
WriteFileHeaders read_write_file_headers(const Headers& headers);

// How paths are opened beneath the scope's root: with the kernel's openat2
// where it has it, else one component at a time without following links.
// Tests force the walk to cover kernels without openat2.
enum class BeneathResolution { automatic, component_walk };
void set_beneath_resolution(BeneathResolution resolution);

class FsPlugin final : public TablePlugin {
 public:
  explicit FsPlugin(DataFolder data_folder);
  std::string_view name() const override { return "fs"; }

 private:
  DataFolder data_folder_;
};

}  // namespace tessarine::shell::plugins
