#include "main/commands/open_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/process.hpp"

namespace tessarine::commands {

shell::InvokeResult open_file(std::string_view path) {
  // A path cannot hold a NUL; cut there it would name another file.
  if (path.find('\0') != std::string_view::npos) return shell::InvokeResult::error(platform::os_error_text(EINVAL));
  const char* opener = std::getenv(kOpenerEnvironmentVariable);
  if (opener == nullptr || *opener == '\0') opener = kDefaultOpener;
  if (auto failed = platform::spawn_detached({opener, std::string(path)})) {
    return shell::InvokeResult::error(std::move(*failed));
  }
  return shell::InvokeResult::value(nullptr);
}

}  // namespace tessarine::commands
