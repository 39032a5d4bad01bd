#pragma once
// plugin:path: resolve_directory {directory, path?} answers the folder behind a
// base-directory code (the interface asks for AppData, code 14, the data
// folder), and join {paths} joins segments with "/".

#include <string>
#include <string_view>

#include "shell/plugins/args.hpp"
#include "shell/plugins/data_folder.hpp"

namespace tessarine::shell::plugins {

// The base-directory codes this host can answer. The interface only sends
// kAppData; the rest answer where Linux has a meaningful folder.
enum class BaseDirectory : int {
  kCache = 2,
  kConfig = 3,
  kData = 4,
  kLocalData = 5,
  kTemp = 12,
  kAppConfig = 13,
  kAppData = 14,
  kAppLocalData = 15,
  kAppCache = 16,
  kDesktop = 18,
  kHome = 21,
};

class PathPlugin final : public TablePlugin {
 public:
  // `app_identifier` names the application's own folder below the cache.
  PathPlugin(DataFolder data_folder, std::string app_identifier);
  std::string_view name() const override { return "path"; }
  bool answers_at_once(const PluginCall& call) const override;

 private:
  DataFolder data_folder_;
  std::string app_identifier_;
};

}  // namespace tessarine::shell::plugins
