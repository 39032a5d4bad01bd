#pragma once

#include <string>

namespace tessarine::shell {

class ShellCore;

// How bytes reach the core and leave it: the WebKitGTK window or the
// loopback host.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Called on the main thread before the core exists (e.g. to bind a port);
  // answers the origin the page will be served under. Throws on failure.
  virtual std::string prepare() = 0;
  // Runs the event loop until the window closes. Returns 0 on a normal end.
  virtual int run(ShellCore& core) = 0;
};

}  // namespace tessarine::shell
