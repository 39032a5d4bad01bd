#include "main/commands/open_file.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace tessarine::commands {

shell::InvokeResult open_file(std::string_view path) {
  const char* opener = std::getenv(kOpenerEnvironmentVariable);
  if (opener == nullptr || *opener == '\0') opener = kDefaultOpener;
  if (auto failed = platform::spawn_detached({opener, std::string(path)})) {
    return shell::InvokeResult::error(std::move(*failed));
  }
  return shell::InvokeResult::value(nullptr);
}

}  // namespace tessarine::commands
