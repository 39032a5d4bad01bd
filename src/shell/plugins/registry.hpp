#pragma once
// The host's plugins, in the order they are registered: sql, fs, opener, then
// path and credentials.

#include <memory>
#include <vector>

#include "shell/plugin.hpp"

namespace tessarine::shell::plugins {

// Each plugin that needs the data folder asks tessarine::platform::app_data_folder()
// at call time.
std::vector<std::unique_ptr<Plugin>> make_plugins();

}  // namespace tessarine::shell::plugins
