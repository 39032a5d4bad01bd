#pragma once
// The one capability of the program: what the page in window "main" may call
// among the plugins. The permission authority resolves these identifiers
// against the catalogues when the context is built.

#include <array>
#include <string_view>

namespace tessarine::config {

inline constexpr std::string_view kMainWindowLabel = "main";

// Exact list: fs:allow-open and fs:allow-write stay out on purpose; their
// commands arrive through fs:allow-write-file and the two app-data sets.
inline constexpr std::array<std::string_view, 15> kMainCapabilityPermissions = {
    "core:default",
    "fs:default",
    "fs:allow-appdata-read-recursive",
    "fs:allow-appdata-write-recursive",
    "fs:allow-exists",
    "fs:allow-mkdir",
    "fs:allow-read-file",
    "fs:allow-remove",
    "fs:allow-write-file",
    "opener:default",
    "opener:allow-open-url",
    "sql:default",
    "sql:allow-execute",
    "sql:allow-load",
    "sql:allow-select",
};

}  // namespace tessarine::config
