#include "main/commands/open_file.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/process.hpp"

namespace tessarine::commands {

shell::InvokeResult open_file(std::string_view path) {
  // A path cannot hold a NUL; cut there it would name another file.
  if (path.find('\0') != std::string_view::npos) return shell::InvokeResult::error(platform::os_error_text(EINVAL));
  if (auto failed = platform::spawn_detached({kDefaultOpener, std::string(path)})) {
    return shell::InvokeResult::error(std::move(*failed));
  }
  return shell::InvokeResult::value(nullptr);
}

}  // namespace tessarine::commands
