#pragma once
// Where Windows would answer FOLDERID_RoamingAppData and FOLDERID_Desktop,
// Linux answers with the XDG base and user directories.

#include <filesystem>
#include <optional>
#include <string>

namespace tessarine::platform {

// $XDG_DATA_HOME, else $HOME/.local/share. None when neither can be formed.
std::optional<std::filesystem::path> roaming_app_data();

// XDG_DESKTOP_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (as xdg-user-dir reads it),
// else $HOME/Desktop. None when no home folder is known.
std::optional<std::filesystem::path> desktop_folder();

// Creates `folder` and its missing parents, each with mode 0755 (less the
// umask), and answers the os error text of a failure. Windows' desktop
// always exists; an account here may have none, or only its name in
// user-dirs.dirs, so the desktop is created before anything is put on it.
// An existing folder is left as it is.
std::optional<std::string> create_missing_folder(const std::filesystem::path& folder);

// The data folder of the application: roaming_app_data() / identifier.
std::optional<std::filesystem::path> app_data_folder();

// Creates the data folder `data_folder` (app_data_folder(), or its real
// path) and the folder `below` inside it, each missing folder on the way
// owner-only (0700): Windows gives a user's application data folder to that
// user alone, and here it holds every stored invoice and answer. An existing
// data folder of this user that others may enter (as earlier builds made it)
// is narrowed to 0700; what it holds, and folders that exist above or below
// it, are left as they are. Answers 0 or the errno of the failure.
int create_data_folder(const std::filesystem::path& data_folder, const std::filesystem::path& below = {});

// The text a folder that cannot be resolved fails with.
inline constexpr const char* kUnknownPath = "unknown path";

}  // namespace tessarine::platform
