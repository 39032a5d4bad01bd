#pragma once
// How plugins learn where the data folder is. They ask on every call, so the
// answer follows the environment (tests point XDG_DATA_HOME elsewhere).

#include <filesystem>
#include <functional>
#include <optional>

namespace tessarine::shell::plugins {

using DataFolder = std::function<std::optional<std::filesystem::path>()>;

}  // namespace tessarine::shell::plugins
