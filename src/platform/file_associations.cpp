#include "platform/file_associations.hpp"

#include "platform/captured_process.hpp"

namespace tessarine::platform {

bool has_default_application(std::string_view mime_type) {
  auto out = run_captured({"xdg-mime", "query", "default", std::string(mime_type)});
  if (!out) return false;
  // Like the association text that holds "=", any printed name counts; the
  // program behind it is not looked at.
  return out->out.find_first_not_of(" \t\r\n") != std::string::npos;
}

}  // namespace tessarine::platform
