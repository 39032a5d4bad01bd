#include "platform/os_error.hpp"

#include <cstring>

namespace tessarine::platform {

std::string os_error_text(int errno_value) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* msg = strerror_r(errno_value, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(errno_value) + ")";
}

}  // namespace tessarine::platform
