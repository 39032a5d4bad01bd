// tessarine-serve [--port N]: the workstation served to a browser on this
// machine only. Its first line on standard output is the address to open,
// with the secret made at start that every request must carry (or the
// session cookie the browser gets in exchange for it).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "main/startup.hpp"
#include "shell/front/loopback_host.hpp"

int main(int argc, char** argv) {
  tessarine::shell::block_stop_signals();
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || v < 0 || v > 65535) {
        std::fprintf(stderr, "tessarine-serve: --port takes a number from 0 to 65535\n");
        return 2;
      }
      port = static_cast<int>(v);
    } else {
      std::fprintf(stderr, "usage: tessarine-serve [--port N]\n");
      return 2;
    }
  }
  auto front = tessarine::shell::make_loopback_host(port);
  return tessarine::run_application(*front);
}
