#pragma once
// Header values of a call, as the core receives them from every front end
// (the window, the loopback host's HTTP and its IPC socket): decoded once by
// this one rule, whatever a transport's library does with them. "%XX" and
// "%uXXXX" escapes are decoded, anything malformed is kept as it stands, "+"
// is kept. So a value the page encoded once (the write_file path) arrives as
// the same text through all three.

#include <string>
#include <string_view>

namespace tessarine::shell {

std::string decode_header_value(std::string_view raw);

}  // namespace tessarine::shell
