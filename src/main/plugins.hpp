#pragma once
// The plugins this application puts into the shell, in the order they are
// registered: sql, fs, opener, then path and credentials.

#include <memory>
#include <vector>

#include "shell/plugin.hpp"

namespace tessarine {

// Each plugin that needs the data folder asks platform::app_data_folder() at
// call time.
std::vector<std::unique_ptr<shell::Plugin>> make_plugins();

}  // namespace tessarine
