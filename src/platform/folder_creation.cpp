// Folder creation of the Linux layer: kept apart from the folder lookups so
// that parts built without the application's configuration (the fuzz
// target's fs plugin) can use it.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"

namespace tessarine::platform {
namespace {

// Creates `folder` and its missing parents with `mode` (less the umask).
// Answers 0 or the errno of the failure.
int make_missing_folders(const std::filesystem::path& folder, mode_t mode) {
  // The missing folders, deepest first; the walk up ends at the first one
  // that exists (whatever it is: a file there fails the mkdir below it).
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) break;
    if (errno != ENOENT) return errno;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Another program may create the same folder meanwhile.
    if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

}  // namespace

std::optional<std::string> create_missing_folder(const std::filesystem::path& folder) {
  if (int err = make_missing_folders(folder, 0755)) return os_error_text(err);
  return std::nullopt;
}

int create_data_folder(const std::filesystem::path& data_folder, const std::filesystem::path& below) {
  if (int err = make_missing_folders(data_folder, 0700)) return err;
  struct stat st {};
  if (::lstat(data_folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) != 0) {
    ::chmod(data_folder.c_str(), 0700);
  }
  return below.empty() ? 0 : make_missing_folders(data_folder / below, 0700);
}

}  // namespace tessarine::platform
