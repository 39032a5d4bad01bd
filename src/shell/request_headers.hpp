#pragma once
// Header values as the core receives them from either front end: decoded
// once, the way the loopback host's HTTP library (cpp-httplib) decodes every
// header value before anyone sees it: "%XX" and "%uXXXX" escapes, anything
// malformed kept as it stands, "+" kept. The window's WebKit hands values
// over as sent, so the window decodes them with this function, and a value
// the page encoded once (the write_file path) arrives as the same text
// through both.

#include <string>
#include <string_view>

namespace tessarine::shell {

std::string decode_header_value(std::string_view raw);

}  // namespace tessarine::shell
