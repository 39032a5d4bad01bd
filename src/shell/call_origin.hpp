#pragma once

#include <string>

namespace tessarine::shell {

// Where a call comes from. Local: a page that the shell itself served
// (its custom scheme, or the loopback host's own origin); remote otherwise.
struct CallOrigin {
  bool local = false;
  std::string url;
};

}  // namespace tessarine::shell
