#include "shell/front/loopback_host.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <future>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "shell/front/header_gate.hpp"
#include "shell/front/ipc_socket.hpp"
#include "shell/log.hpp"

namespace tessarine::shell {
namespace {

// Large enough for a unit's whole row set; anything bigger is refused from
// its declared length, before a byte of it is read.
constexpr size_t kMaxBody = 512u * 1024 * 1024;
// Per read and per write once a request's header is in.
constexpr int kReadTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;
// How long a worker keeps an admitted client's connection for its next call.
constexpr int kFollowUpWaitMs = 2;

constexpr std::string_view kIpcPrefix = "/ipc/";
constexpr std::string_view kSessionCookiePrefix = "tessarine-session-";

sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

// Set for an upgrade to the IPC socket that passed every check: the
// connection leaves the HTTP library, whose own answer is not sent.
thread_local std::optional<SocketUpgrade> t_upgrade;

// One connection's bytes for the HTTP library. Reads ahead only within the
// header the gate has seen whole, so the bytes of a following request stay
// in the socket for the gate to wait on.
class SocketStream final : public httplib::Stream {
 public:
  SocketStream(int fd, size_t header_size) : fd_(fd), header_left_(header_size) {}

  bool is_readable() const override { return pos_ < end_ || wait_for(fd_, POLLIN, kReadTimeoutMs); }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, kWriteTimeoutMs); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ < end_) return take(ptr, size);
    if (header_left_ > 0) {
      ssize_t n = receive(buffer_, std::min(sizeof buffer_, header_left_));
      if (n <= 0) return n;
      header_left_ -= static_cast<size_t>(n);
      pos_ = 0;
      end_ = static_cast<size_t>(n);
      return take(ptr, size);
    }
    return receive(ptr, size);
  }

  // Tries at once and waits only when the socket is not ready: most reads
  // and writes of a small call need no wait.
  ssize_t write(const char* ptr, size_t size) override {
    if (t_upgrade) return static_cast<ssize_t>(size);
    for (;;) {
      ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return n;
      if (!wait_for(fd_, POLLOUT, kWriteTimeoutMs)) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  ssize_t take(char* ptr, size_t size) {
    size_t n = std::min(size, end_ - pos_);
    std::memcpy(ptr, buffer_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t receive(char* ptr, size_t size) {
    for (;;) {
      ssize_t n = ::recv(fd_, ptr, size, MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return n;
      if (!wait_for(fd_, POLLIN, kReadTimeoutMs)) return -1;
    }
  }

  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (get(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.ss_family != AF_INET) return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(in->sin_port);
  }

  int fd_;
  size_t header_left_;
  char buffer_[4096];
  size_t pos_ = 0, end_ = 0;
};

// The library's accept loop hands each connection to its task queue; ours
// passes it straight on to the gate.
class HandOver final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// Set by a refusal that leaves the request's body unread: the connection
// cannot carry another request after it.
thread_local bool t_close_after_answer = false;
// Set for a request that showed the secret or the session cookie.
thread_local bool t_admitted = false;

bool accepts_brotli(const httplib::Request& req) {
  // "br" named with a non-zero weight, or "*" without "br" named at all.
  bool star = false;
  std::string header = req.get_header_value("Accept-Encoding");
  std::string_view rest = header;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    std::string_view name = trim(item.substr(0, item.find(';')));
    bool zero = false;
    if (auto q = item.find("q="); q != std::string_view::npos) {
      std::string_view weight = trim(item.substr(q + 2));
      zero = weight.find_first_not_of("0.") == std::string_view::npos;
    }
    if (lower(std::string(name)) == "br") return !zero;
    if (name == "*") star = !zero;
  }
  return star;
}

// The address without its `token` parameter, everything else kept in order.
std::string without_token(std::string_view target) {
  size_t question = target.find('?');
  if (question == std::string_view::npos) return std::string(target);
  std::string out(target.substr(0, question));
  std::string_view query = target.substr(question + 1);
  char sep = '?';
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (item.substr(0, item.find('=')) == "token") continue;
    out += sep;
    out += item;
    sep = '&';
  }
  return out;
}

// Answers with `body` exactly as given: the library compresses whatever it
// is handed through set_content for any client that accepts it, which costs
// far more than it saves on a loopback connection.
void send_as_is(httplib::Response& res, std::string body, const std::string& content_type) {
  // A provider of no bytes would leave the answer without a length.
  if (body.empty()) {
    res.set_content(std::string(), content_type);
    return;
  }
  auto shared = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(shared->size(), content_type,
                           [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, length);
                           });
}

// Sends a call's answer: its headers (a failed call's mark) and its bytes.
void send_reply(httplib::Response& res, IpcReply reply) {
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  send_as_is(res, std::move(reply.body), reply.content_type.empty() ? "text/plain" : reply.content_type);
}

// Sends bytes that live as long as the process, without a copy.
void send_stored(httplib::Response& res, std::string_view bytes, const std::string& content_type) {
  res.set_content_provider(bytes.size(), content_type, [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
    return sink.write(bytes.data() + offset, length);
  });
}

std::optional<std::string_view> stored_bytes(const EmbeddedAssetTable& table, std::string_view key) {
  for (const auto& entry : table.entries()) {
    if (entry.key == key)
      return std::string_view(reinterpret_cast<const char*>(entry.compressed.data()), entry.compressed.size());
  }
  return std::nullopt;
}

class LoopbackServer final : public httplib::Server {
 public:
  LoopbackServer()
      : gate_([this](int fd, size_t header_size) {
          workers_.enqueue([this, fd, header_size]() { serve_connection(fd, header_size); });
        }),
        // A worker waits for its call's answer; calls that wait on another
        // program (the pool's waiting tasks) must leave workers for the rest.
        workers_(CPPHTTPLIB_THREAD_POOL_COUNT + TaskPool::kMaxWaiting) {
    new_task_queue = [] { return new HandOver; };
  }

  ~LoopbackServer() override { drain(); }

  // After the accept loop has ended: the waiting connections are closed, the
  // ones being answered finish.
  void drain() {
    if (drained_.exchange(true)) return;
    gate_.stop();
    sockets_.stop();
    workers_.shutdown();
  }

  bool socket_room() const { return sockets_.has_room(); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    gate_.admit(sock);
    return true;
  }

  void serve_connection(int fd, size_t header_size) {
    std::vector<char> peek;
    for (;;) {
      SocketStream stream(fd, header_size);
      bool closed = false;
      t_close_after_answer = false;
      t_admitted = false;
      t_upgrade.reset();
      bool ok = process_request(stream, false, closed, [](httplib::Request&) {});
      if (t_upgrade) {
        sockets_.adopt(fd, std::move(*t_upgrade));
        t_upgrade.reset();
        return;
      }
      if (t_close_after_answer) {
        gate_.linger(fd);
        return;
      }
      if (!ok || closed) {
        ::close(fd);
        return;
      }
      // Our own page often sends its next call at once; waiting a moment
      // here saves it the trip through the gate. Only for a client that
      // showed the secret or the cookie, so no stranger holds a worker.
      if (!t_admitted || !wait_for(fd, POLLIN, kFollowUpWaitMs)) break;
      HeaderState next = peek_header(fd, peek);
      if (next.whole_size == 0) break;
      header_size = next.whole_size;
    }
    gate_.admit(fd);
  }

  HeaderGate gate_;
  IpcSocketHub sockets_;
  httplib::ThreadPool workers_;
  std::atomic<bool> drained_{false};
};

class LoopbackHost : public FrontEnd {
 public:
  explicit LoopbackHost(int port) : requested_port_(port), secret_(make_invoke_key()), session_(make_invoke_key()) {}

  std::string prepare() override {
    // Without these every small request waits on Nagle and delayed ACKs.
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(10000);
    server_.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(HeaderGate::kIdleLimit).count());
    server_.set_payload_max_length(kMaxBody);
    // Another local page may not put ours in a frame and click for the user.
    server_.set_default_headers({{"Content-Security-Policy", "frame-ancestors 'none'"}, {"X-Frame-Options", "DENY"}});
    // The library's default also sets SO_REUSEPORT, which would let a second
    // process bind the same port and take a share of our page's calls.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    port_ = requested_port_ == 0 ? server_.bind_to_any_port("127.0.0.1")
                                 : (server_.bind_to_port("127.0.0.1", requested_port_) ? requested_port_ : -1);
    if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(requested_port_));
    origin_ = "http://127.0.0.1:" + std::to_string(port_);
    cookie_name_ = std::string(kSessionCookiePrefix) + std::to_string(port_);
    return origin_;
  }

  int run(ShellCore& core) override {
    server_.set_pre_routing_handler([&core, this](const httplib::Request& req, httplib::Response& res) {
      const bool handled = screen(core, req, res);
      if (t_upgrade) t_upgrade->core = &core;
      return handled ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
    });

    server_.Get(R"(/.*)", [&core, this](const httplib::Request& req, httplib::Response& res) {
      AssetResponse a = core.serve(origin_ + req.target);
      res.status = a.status;
      res.set_header("Access-Control-Allow-Origin", a.allow_origin);
      if (a.status != 200) {
        send_as_is(res, std::move(a.body), "text/plain; charset=utf-8");
        return;
      }
      if (a.key == "/index.html") {
        // The page carries this process's key: made per answer, so sent plain.
        send_as_is(res, inject_page_script(std::move(a.body), core.page_script()), a.content_type);
        return;
      }
      res.set_header("Vary", "Accept-Encoding");
      auto stored = stored_bytes(*core.context().assets, a.key);
      if (stored && accepts_brotli(req)) {
        res.set_header("Content-Encoding", "br");
        send_stored(res, *stored, a.content_type);
        return;
      }
      send_as_is(res, std::move(a.body), a.content_type);
    });

    server_.Post(R"(/ipc/(.*))", [&core, this](const httplib::Request& req, httplib::Response& res,
                                               const httplib::ContentReader& read_body) {
      IpcRequest call = ipc_request(req, true);
      if (req.has_header("Content-Length")) {
        call.body.reserve(req.get_header_value<uint64_t>("Content-Length") + kIpcBodySpare);
      }
      const bool whole = read_body([&call](const char* data, size_t length) {
        call.body.append(data, length);
        return true;
      });
      if (!whole) {
        // Cut off or too slow: nothing runs on part of a body.
        t_close_after_answer = true;
        res.status = 400;
        return;
      }
      if (call.body.capacity() - call.body.size() < kIpcBodySpare) call.body.reserve(call.body.size() + kIpcBodySpare);

      std::promise<IpcReply> settled;
      auto reply = settled.get_future();
      core.handle_ipc(std::move(call), [&settled](IpcReply r) { settled.set_value(std::move(r)); });
      IpcReply r = reply.get();
      res.status = r.status;
      send_reply(res, std::move(r));
    });

    // Ends the loop on SIGINT/SIGTERM like closing the window does. The
    // signals are blocked in every thread since main (block_stop_signals).
    sigset_t signals = stop_signals();
    std::thread waiter([this, signals, &core]() {
      int sig = 0;
      sigwait(&signals, &sig);
      // The server waits for every call in flight; a long query must not
      // keep it (and the process) running.
      core.interrupt_plugins();
      server_.stop();
      core.close();
    });
    waiter.detach();

    // The one way in for a browser: the secret travels in the address once
    // and is then traded for the session cookie.
    std::cout << origin_ << "/?token=" << secret_ << std::endl;
    bool ok = server_.listen_after_bind();
    server_.drain();
    return ok ? 0 : 1;
  }

 private:
  // The call without its body, from the request line and headers; the
  // headers themselves are only copied for a call that is to run.
  IpcRequest ipc_request(const httplib::Request& req, bool with_headers) const {
    IpcRequest call;
    call.command = httplib::detail::decode_url(req.path.substr(kIpcPrefix.size()), false);
    if (with_headers) {
      for (const auto& [name, value] : req.headers) call.headers.emplace(lower(name), value);
    }
    call.invoke_key = req.get_header_value("Tessarine-Invoke-Key");
    const std::string page_origin = req.get_header_value("Origin");
    call.origin = CallOrigin{page_origin == origin_, page_origin};
    call.raw = req.get_header_value("Content-Type").rfind("application/octet-stream", 0) == 0;
    return call;
  }

  bool has_session_cookie(const httplib::Request& req) const {
    bool found = false;
    for (size_t i = 0, n = req.get_header_value_count("Cookie"); i < n; ++i) {
      std::string header = req.get_header_value("Cookie", i);
      std::string_view rest = header;
      while (!rest.empty()) {
        size_t semi = rest.find(';');
        std::string_view pair = trim(rest.substr(0, semi));
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == cookie_name_ &&
            same_secret(pair.substr(eq + 1), session_))
          found = true;
      }
    }
    return found;
  }

  // Everything a request is refused or redirected for, decided from its
  // request line and headers alone; true when `res` is the answer. A body
  // left unread closes the connection after the answer.
  bool screen(const ShellCore& core, const httplib::Request& req, httplib::Response& res) const {
    auto answer = [&](int status) {
      res.status = status;
      if (req.get_header_value<uint64_t>("Content-Length") > 0 || req.has_header("Transfer-Encoding")) {
        t_close_after_answer = true;
        res.set_header("Connection", "close");
      }
      return true;
    };

    // Only requests addressed to us by name: a page on another site cannot
    // reach us through a rebound DNS name.
    const std::string host = req.get_header_value("Host");
    const std::string port = std::to_string(port_);
    const bool canonical = host == "127.0.0.1:" + port;
    if (!canonical && host != "localhost:" + port) {
      log(LogLevel::error, "refused a request for host \"" + host + "\"");
      return answer(421);
    }

    // Whoever holds neither the printed secret nor the cookie traded for it
    // is another local user or program: nothing at all.
    const bool with_token = req.has_param("token");
    const bool token_ok = with_token && same_secret(req.get_param_value("token"), secret_);
    if (!token_ok && !has_session_cookie(req)) {
      log(LogLevel::error, "refused a request without the address's secret or the session cookie");
      return answer(403);
    }
    t_admitted = true;

    // The page's own calls carry the canonical origin, so the page must be
    // opened under it; the query goes along, secret included.
    if (!canonical) {
      res.set_header("Location", origin_ + req.target);
      return answer(307);
    }
    if (with_token && (req.method == "GET" || req.method == "HEAD")) {
      if (token_ok) res.set_header("Set-Cookie", cookie_name_ + "=" + session_ + "; HttpOnly; SameSite=Strict; Path=/");
      res.set_header("Location", without_token(req.target));
      return answer(303);
    }

    if (req.method == "GET" && req.path == kIpcSocketPath) return screen_upgrade(core, req, res);
    if (req.method == "GET" || req.method == "HEAD") return false;
    // Nothing but a call takes a body.
    if (req.method != "POST" || req.path.rfind(kIpcPrefix, 0) != 0) return answer(404);
    if (req.has_header("Transfer-Encoding")) return answer(411);
    if (req.has_header("Content-Length") && req.get_header_value<uint64_t>("Content-Length") > kMaxBody) {
      log(LogLevel::error, "refused a call whose body is larger than " + std::to_string(kMaxBody) + " bytes");
      return answer(413);
    }
    if (auto refusal = core.screen_ipc(ipc_request(req, false))) {
      answer(refusal->status);
      send_reply(res, std::move(*refusal));
      return true;
    }
    return false;
  }

  // The IPC socket is our page's alone: a page of another origin must not
  // open one with the user's cookie, nor anybody without the invoke key.
  bool screen_upgrade(const ShellCore& core, const httplib::Request& req, httplib::Response& res) const {
    res.set_header("Connection", "close");
    t_close_after_answer = true;
    if (req.get_header_value<uint64_t>("Content-Length") > 0 || req.has_header("Transfer-Encoding")) {
      res.status = 400;
      return true;
    }
    if (lower(req.get_header_value("Upgrade")) != "websocket") {
      res.status = 426;
      return true;
    }
    const std::string page_origin = req.get_header_value("Origin");
    const std::string key = req.get_param_value("key");
    if (page_origin != origin_ || !same_secret(key, core.invoke_key())) {
      log(LogLevel::error, "refused an IPC socket without our origin or the invoke key");
      res.status = 403;
      return true;
    }
    if (!server_.socket_room()) {
      res.status = 503;
      return true;
    }
    t_close_after_answer = false;
    SocketUpgrade upgrade;
    upgrade.origin = CallOrigin{true, page_origin};
    upgrade.invoke_key = key;
    upgrade.target = req.path;
    for (const auto& [name, value] : req.headers) upgrade.headers.emplace_back(name, value);
    t_upgrade = std::move(upgrade);
    res.status = 101;
    return true;
  }

  int requested_port_;
  int port_ = 0;
  std::string origin_;
  const std::string secret_;
  const std::string session_;
  std::string cookie_name_;
  LoopbackServer server_;
};

}  // namespace

void block_stop_signals() {
  sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

std::string inject_page_script(std::string page, std::string_view script) {
  std::string tag = "<script>" + std::string(script) + "</script>";
  auto head = page.find("<head>");
  page.insert(head == std::string::npos ? 0 : head + 6, tag);
  return page;
}

std::unique_ptr<FrontEnd> make_loopback_host(int port) { return std::make_unique<LoopbackHost>(port); }

}  // namespace tessarine::shell
