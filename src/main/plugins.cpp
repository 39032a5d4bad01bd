/*
 * Builds the shell's plugins, sharing one data-folder getter among the sql, fs and path plugins,
 * while the opener plugin takes nothing and the credentials plugin takes only the token schema
 * name; the caller owns the returned plugins.
 */
#include "main/plugins.hpp"

#include "app_config.hpp"
#include "platform/known_folders.hpp"
#include "shell/plugins/credentials.hpp"
#include "shell/plugins/fs.hpp"
#include "shell/plugins/opener.hpp"
#include "shell/plugins/path.hpp"
#include "shell/plugins/sql.hpp"

namespace tessarine {

std::vector<std::unique_ptr<shell::Plugin>> make_plugins() {
  using namespace shell::plugins;
  DataFolder data_folder = [] { return platform::app_data_folder(); };
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::make_unique<SqlPlugin>(data_folder));
  plugins.push_back(std::make_unique<FsPlugin>(data_folder));
  plugins.push_back(std::make_unique<OpenerPlugin>());
  // Besides the data-folder getter, the path plugin gets the application identifier from
  // app_config.
  plugins.push_back(std::make_unique<PathPlugin>(data_folder, config::kIdentifier));
  plugins.push_back(std::make_unique<CredentialsPlugin>(config::kTokenSchemaName));
  return plugins;
}

}  // namespace tessarine
