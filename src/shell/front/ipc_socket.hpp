#pragma once
// The loopback host's IPC socket: a WebSocket on which our page sends its
// calls and gets their answers. A browser pays several milliseconds for each
// HTTP request even on loopback; a message on an open socket costs a small
// part of that, and the page's work is made of many small calls.
//
// The host admits the upgrade only after the same checks as any other
// request (name, secret or cookie) and more: our own origin and the invoke
// key. Every call on the socket then goes through the core exactly as an
// HTTP call does.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/core.hpp"

namespace tessarine::shell {

inline constexpr std::string_view kIpcSocketPath = "/ipc-socket";

struct SocketUpgrade {
  ShellCore* core = nullptr;
  CallOrigin origin;
  std::string invoke_key;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
};

class IpcSocketHub {
 public:
  // A page needs one; a reload briefly two.
  static constexpr std::size_t kMaxSockets = 16;
  // Calls of one socket read but not yet answered; past it the socket is not
  // read until answers have gone out.
  static constexpr std::size_t kMaxInFlight = 16;
  // Larger bodies go over HTTP, which streams them.
  static constexpr std::size_t kMaxMessage = 64u * 1024 * 1024;

  IpcSocketHub() = default;
  IpcSocketHub(const IpcSocketHub&) = delete;
  IpcSocketHub& operator=(const IpcSocketHub&) = delete;
  ~IpcSocketHub() { stop(); }

  bool has_room() const;
  // Takes the connection `fd`, whose upgrade request passed the host's
  // checks, and serves it on a thread of its own.
  void adopt(int fd, SocketUpgrade upgrade);
  // Closes every socket and waits for their threads. Calls still running
  // are answered by the core and their answers dropped.
  void stop();

  class Session;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::set<std::shared_ptr<Session>> sessions_;
  bool stopped_ = false;
};

}  // namespace tessarine::shell
