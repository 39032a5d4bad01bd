#pragma once
// The loopback host's IPC socket: a WebSocket on which our page sends its
// calls and gets their answers. A browser pays several milliseconds for each
// HTTP request even on loopback; a message on an open socket costs a small
// part of that, and the page's work is made of many small calls.
//
// The host admits the upgrade only after the same checks as any other
// request (name, secret or cookie) and more: our own origin and the invoke
// key. It then hands over the connection and the upgrade request it has
// already read; every call on the socket goes through the core exactly as an
// HTTP call does. Sockets run on the host's own threads.

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include "shell/core.hpp"

namespace tessarine::shell {

class IpcSocketHub {
 public:
  // A page needs one; a reload briefly two.
  static constexpr std::size_t kMaxSockets = 16;
  // Calls of one socket read but not yet answered; past it the socket is not
  // read until answers have gone out.
  static constexpr std::size_t kMaxInFlight = 16;
  // Larger bodies go over HTTP, which streams them.
  static constexpr std::size_t kMaxMessage = 64u * 1024 * 1024;
  // How long one answer may take to leave. A client that does not take its
  // answers would otherwise hold them in memory for as long as it stays: it
  // is closed and its answers dropped.
  static constexpr std::chrono::seconds kWriteLimit{10};

  IpcSocketHub() = default;
  IpcSocketHub(const IpcSocketHub&) = delete;
  IpcSocketHub& operator=(const IpcSocketHub&) = delete;

  bool has_room() const;
  // Takes the connection whose upgrade request passed the host's checks and
  // answers the upgrade; the socket then runs on the stream's executor.
  void adopt(boost::beast::tcp_stream stream, boost::beast::http::request<boost::beast::http::empty_body> upgrade,
             ShellCore& core, CallOrigin origin, std::string invoke_key);
  // Closes every socket, now and on adoption; does not wait. Calls still
  // running are answered by the core and their answers dropped.
  void stop();

  class Session;

 private:
  friend class Session;
  mutable std::mutex mutex_;
  std::list<std::weak_ptr<Session>> sessions_;
  bool stopped_ = false;
};

}  // namespace tessarine::shell
