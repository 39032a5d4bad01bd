#pragma once
// Failures that come from the operating system read "MESSAGE (os error N)",
// the form the interface has always shown.

#include <string>
#include <system_error>

namespace tessarine::platform {

std::string os_error_text(int errno_value);
inline std::string os_error_text(const std::error_code& ec) { return os_error_text(ec.value()); }

}  // namespace tessarine::platform
