// tessarine-serve [--port N]: the workstation served to a browser on this
// machine only. Its first line on standard output is the address to open,
// with the secret made at start that every request must carry (or the
// session cookie the browser gets in exchange for it).

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "main/startup.hpp"
#include "platform/file_replace.hpp"
#include "platform/known_folders.hpp"
#include "shell/front/loopback_host.hpp"
#include "shell/loopback_screen.hpp"
#include "shell/secrets.hpp"

namespace {

// The label of the page's host name, kept from one start to the next so
// that the page keeps its origin, and with it its local storage (the profile
// photo). It is the browser front end's own state, so it lives in the XDG
// state folder ($XDG_STATE_HOME, else ~/.local/state), in a folder only the
// user can enter, and never in the data folder, which start-up leaves alone.
// It stays as hard for another user to guess as a fresh one. Empty (a fresh
// label for this run) when it can be neither read nor kept.
std::string kept_page_label() {
  const auto data = tessarine::platform::app_data_folder();
  if (!data) return {};
  std::filesystem::path state;
  if (const char* x = std::getenv("XDG_STATE_HOME"); x != nullptr && x[0] == '/') {
    state = x;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    state = std::filesystem::path(home) / ".local" / "state";
  } else {
    return {};
  }
  const std::filesystem::path folder = state / data->filename();
  if (tessarine::platform::create_data_folder(folder) != 0) return {};
  const std::string file = (folder / "loopback-page-name").string();
  std::string label(tessarine::shell::kHostLabelLength, '\0');
  if (int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
    const ssize_t n = ::read(fd, label.data(), label.size());
    ::close(fd);
    if (n == static_cast<ssize_t>(label.size()) &&
        label.find_first_not_of("0123456789abcdef") == std::string::npos) {
      return label;
    }
  }
  label = tessarine::shell::make_invoke_key().substr(0, tessarine::shell::kHostLabelLength);
  // Replaced whole, so a reader never sees half a label; its folder is the
  // user's alone, so the umask's mode is enough.
  tessarine::platform::PendingReplacement kept(file);
  if (!kept.open() && ::write(kept.fd(), label.data(), label.size()) == static_cast<ssize_t>(label.size())) {
    (void)kept.commit();
  }
  return label;
}

}  // namespace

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
  auto front = tessarine::shell::make_loopback_host(port, kept_page_label());
  return tessarine::run_application(*front);
}
