/*
 * Builds the host's plugins as owned pointers in a vector. The sql, fs and path plugins each get a
 * copy of one data-folder callable and look the folder up through it.
 */
#include "shell/plugins/registry.hpp"

#include "platform/known_folders.hpp"
#include "shell/plugins/credentials.hpp"
#include "shell/plugins/fs.hpp"
#include "shell/plugins/opener.hpp"
#include "shell/plugins/path.hpp"
#include "shell/plugins/sql.hpp"

namespace tessarine::shell::plugins {

std::vector<std::unique_ptr<Plugin>> make_plugins() {
  DataFolder data_folder = [] { return platform::app_data_folder(); };
  // The order of the pushes below is the order in which the plugins are returned.
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<SqlPlugin>(data_folder));
  plugins.push_back(std::make_unique<FsPlugin>(data_folder));
  plugins.push_back(std::make_unique<OpenerPlugin>());
  plugins.push_back(std::make_unique<PathPlugin>(data_folder));
  plugins.push_back(std::make_unique<CredentialsPlugin>());
  return plugins;
}

}  // namespace tessarine::shell::plugins
