#include "shell/front/loopback_host.hpp"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "shell/front/ipc_socket.hpp"
#include "shell/log.hpp"
#include "shell/loopback_screen.hpp"
#include "shell/request_headers.hpp"

namespace tessarine::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// How long a connection may stay silent before its next request, and how
// long a header may take from its first byte to its last (tests may set the
// latter through TESSARINE_SERVE_HEADER_LIMIT_MS).
constexpr std::chrono::seconds kIdleLimit{5};
constexpr std::chrono::milliseconds kDefaultHeaderLimit{3000};
// A header that does not end within this many bytes is refused.
constexpr std::uint32_t kMaxHeader = 64 * 1024;
// Per read and per write once a request's header is in.
constexpr std::chrono::seconds kIoLimit{5};
// How long, and how many bytes, a lingering close throws away at most.
constexpr std::chrono::seconds kLingerLimit{2};
constexpr std::size_t kMaxLinger = 1024 * 1024;
// No thread waits on a call here: a few parse and copy for every connection.
constexpr unsigned kIoThreads = 2;
// Descriptors kept for admitted clients (a browser opens six connections and
// a socket) and for the plugins' files and databases, whatever strangers do.
constexpr rlim_t kReservedDescriptors = 128;
constexpr std::size_t kMinStrangers = 16;
constexpr std::size_t kMaxStrangers = 1024;

sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

std::chrono::milliseconds header_limit_from_environment() {
  const char* text = std::getenv("TESSARINE_SERVE_HEADER_LIMIT_MS");
  if (text == nullptr) return kDefaultHeaderLimit;
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && ms > 0 ? std::chrono::milliseconds(ms) : kDefaultHeaderLimit;
}

// Raises the soft open-file limit to the hard one (a desktop's default soft
// limit of 1,024 is soon reached by a stranger's connections); answers the
// limit in force.
rlim_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

// A call's body as the core takes it: a string with kIpcBodySpare of room
// after the bytes, reserved once from the declared length.
struct CallBody {
  using value_type = std::string;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
      if (length) body_.reserve(static_cast<std::size_t>(*length) + kIpcBodySpare);
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      std::size_t n = 0;
      for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
        body_.append(static_cast<const char*>(it->data()), it->size());
        n += it->size();
      }
      ec = {};
      return n;
    }

    void finish(beast::error_code& ec) {
      if (body_.capacity() - body_.size() < kIpcBodySpare) body_.reserve(body_.size() + kIpcBodySpare);
      ec = {};
    }

   private:
    value_type& body_;
  };
};

std::optional<std::string_view> stored_bytes(const EmbeddedAssetTable& table, std::string_view key) {
  for (const auto& entry : table.entries()) {
    if (entry.key == key)
      return std::string_view(reinterpret_cast<const char*>(entry.compressed.data()), entry.compressed.size());
  }
  return std::nullopt;
}

class HttpSession;

// Every open HTTP connection, in the order it arrived. A connection is a
// stranger until one of its requests shows the secret or the cookie; past
// the cap the oldest stranger is dropped, so strangers cannot take the
// descriptors that admitted clients and the plugins need.
class Connections {
 public:
  struct Entry {
    std::weak_ptr<HttpSession> session;
    bool stranger = true;
  };
  using Ticket = std::list<Entry>::iterator;

  void set_stranger_cap(std::size_t cap) { cap_ = cap; }
  Ticket enter(std::weak_ptr<HttpSession> session);
  void admit(Ticket ticket);
  void leave(Ticket ticket);
  // Drops the oldest stranger; false when there is none.
  bool drop_oldest_stranger();
  // Asks every connection to end once its answer in progress has gone out.
  void stop_all();

 private:
  std::shared_ptr<HttpSession> take_oldest_stranger();

  std::mutex mutex_;
  std::list<Entry> entries_;
  std::size_t strangers_ = 0;
  std::size_t cap_ = kMaxStrangers;
};

// What the host's connections share.
struct HostState {
  ShellCore* core = nullptr;
  LoopbackNames names;
  std::chrono::milliseconds header_limit = kDefaultHeaderLimit;
  Connections connections;
  IpcSocketHub sockets;
};

// One connection: its requests in turn, each screened from its header before
// any body is read. Runs on its stream's strand; answers from the core's
// threads are posted to it.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, HostState& host) : stream_(std::move(socket)), host_(host) {}

  ~HttpSession() {
    if (entered_) host_.connections.leave(ticket_);
  }

  void start() {
    ticket_ = host_.connections.enter(weak_from_this());
    entered_ = true;
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->wait_request(); });
  }

  // From any thread: ends the connection now.
  void drop() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

  // From any thread: ends the connection once the answer in progress is out.
  void stop() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      self->stopping_ = true;
      if (!self->busy_) self->close();
    });
  }

 private:
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  void wait_request() {
    busy_ = false;
    if (stopping_) return close();
    header_.emplace();
    header_->header_limit(kMaxHeader);
    // The declared length is the screening's to judge (413), not the parser's.
    header_->body_limit(std::numeric_limits<std::uint64_t>::max());
    if (buffer_.size() > 0) return read_header();
    // Silence before a request is cheap to hold, and limited on its own.
    stream_.expires_after(kIdleLimit);
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->close();
      self->buffer_.commit(n);
      self->read_header();
    });
  }

  void read_header() {
    stream_.expires_after(host_.header_limit);
    http::async_read_header(stream_, buffer_, *header_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec == beast::error::timeout || ec == http::error::header_limit || ec == http::error::end_of_stream ||
        ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
      return close();
    }
    if (ec) return send_text(400, "", {}, true);
    busy_ = true;
    const auto& req = header_->get();
    head_request_ = req.method() == http::verb::head;
    keep_alive_ = req.keep_alive();

    RequestHead head;
    head.method = std::string_view(req.method_string().data(), req.method_string().size());
    head.target = std::string_view(req.target().data(), req.target().size());
    if (auto it = req.find(http::field::host); it != req.end())
      head.host = std::string_view(it->value().data(), it->value().size());
    for (auto [it, end] = req.equal_range(http::field::cookie); it != end; ++it)
      head.cookies.emplace_back(it->value().data(), it->value().size());
    auto origin = req[http::field::origin];
    head.origin = std::string_view(origin.data(), origin.size());
    if (auto length = header_->content_length()) head.content_length = *length;
    head.transfer_encoding = req.count(http::field::transfer_encoding) > 0;
    head.upgrade = beast::websocket::is_upgrade(req);

    Screening screening = screen_request(head, host_.names, host_.core->invoke_key());
    if (!screening.refusal.empty()) log(LogLevel::error, screening.refusal);
    if (screening.admitted) host_.connections.admit(ticket_);
    switch (screening.route) {
      case Route::answer:
        return send_text(screening.status, std::move(screening.body), screening.headers, screening.close);
      case Route::asset:
        return serve_asset(head.target, req[http::field::accept_encoding]);
      case Route::socket:
        return upgrade();
      case Route::call:
        return screen_call(std::move(screening.command), head.content_length.value_or(0) > 0);
    }
  }

  // The call without its body, from the request line and headers; the
  // headers themselves are only copied for a call that is to run.
  template <class Fields>
  IpcRequest ipc_request(const Fields& req, std::string command, bool with_headers) const {
    IpcRequest call;
    call.command = std::move(command);
    for (const auto& field : req) {
      std::string name(field.name_string());
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      const std::string_view value(field.value().data(), field.value().size());
      if (name == "tessarine-invoke-key" && call.invoke_key.empty()) call.invoke_key = value;
      if (name == "content-type" && !call.raw) call.raw = value.rfind("application/octet-stream", 0) == 0;
      if (with_headers) call.headers.emplace(std::move(name), decode_header_value(value));
    }
    auto origin = req[http::field::origin];
    const std::string page_origin(origin.data(), origin.size());
    call.origin = CallOrigin{page_origin == host_.names.origin, page_origin};
    return call;
  }

  void screen_call(std::string command, bool with_body) {
    command_ = std::move(command);
    if (auto refusal = host_.core->screen_ipc(ipc_request(header_->get(), command_, false))) {
      return send_reply(std::move(*refusal), with_body);
    }
    body_.emplace(std::move(*header_));
    body_->body_limit(kMaxCallBody);
    read_body();
  }

  void read_body() {
    if (body_->is_done()) return run_call();
    stream_.expires_after(kIoLimit);
    http::async_read_some(stream_, buffer_, *body_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      // Cut off or too slow: nothing runs on part of a body.
      if (ec) return self->send_text(400, "", {}, true);
      self->read_body();
    });
  }

  void run_call() {
    auto& req = body_->get();
    IpcRequest call = ipc_request(req, std::move(command_), true);
    call.body = std::move(req.body());
    body_.reset();
    host_.core->handle_ipc(std::move(call), [self = shared_from_this()](IpcReply reply) {
      asio::post(self->stream_.get_executor(),
                 [self, reply = std::move(reply)]() mutable { self->send_reply(std::move(reply), false); });
    });
  }

  void upgrade() {
    if (!host_.sockets.has_room()) return send_text(503, "", {}, true);
    auto origin_field = header_->get()[http::field::origin];
    CallOrigin origin{true, std::string(origin_field.data(), origin_field.size())};
    host_.sockets.adopt(std::move(stream_), header_->release(), *host_.core, std::move(origin),
                        host_.core->invoke_key());
  }

  void serve_asset(std::string_view target, std::string_view accept_encoding) {
    ShellCore& core = *host_.core;
    AssetResponse a = core.serve(host_.names.origin + std::string(target));
    std::vector<std::pair<std::string, std::string>> headers;
    if (!a.allow_origin.empty()) headers.emplace_back("Access-Control-Allow-Origin", a.allow_origin);
    if (a.status != 200) return send(a.status, std::move(a.body), "text/plain; charset=utf-8", headers, false);
    if (a.key == "/index.html") {
      // The page carries this process's key: made per answer, so sent plain.
      return send(200, inject_page_script(std::move(a.body), core.page_script()), a.content_type, headers, false);
    }
    headers.emplace_back("Vary", "Accept-Encoding");
    auto stored = stored_bytes(*core.context().assets, a.key);
    if (stored && accepts_brotli(accept_encoding)) {
      headers.emplace_back("Content-Encoding", "br");
      http::response<http::span_body<const char>> res{http::status::ok, 11};
      res.body() = {stored->data(), stored->size()};
      return write(std::move(res), a.content_type, headers, false);
    }
    send(200, std::move(a.body), a.content_type, headers, false);
  }

  void send_reply(IpcReply reply, bool close) {
    std::vector<std::pair<std::string, std::string>> headers(reply.headers.begin(), reply.headers.end());
    send(reply.status, std::move(reply.body), reply.content_type.empty() ? "text/plain" : reply.content_type, headers,
         close);
  }

  void send_text(int status, std::string body, const std::vector<std::pair<std::string, std::string>>& headers,
                 bool close) {
    send(status, std::move(body), "text/plain; charset=utf-8", headers, close);
  }

  void send(int status, std::string body, std::string_view content_type,
            const std::vector<std::pair<std::string, std::string>>& headers, bool close) {
    http::response<http::string_body> res{static_cast<http::status>(status), 11};
    res.body() = std::move(body);
    write(std::move(res), content_type, headers, close);
  }

  // Sends one answer; `close` when the request's body stays unread, so the
  // connection can carry nothing after it.
  template <class Body>
  void write(http::response<Body> res, std::string_view content_type,
             const std::vector<std::pair<std::string, std::string>>& headers, bool close) {
    busy_ = true;
    // Another local page may not put ours in a frame and click for the user.
    res.set("Content-Security-Policy", "frame-ancestors 'none'");
    res.set(http::field::x_frame_options, "DENY");
    if (!content_type.empty()) res.set(http::field::content_type, content_type);
    for (const auto& [name, value] : headers) res.insert(name, value);
    close = close || !keep_alive_;
    res.keep_alive(!close);
    res.prepare_payload();
    // A HEAD answer keeps the length of the answer it stands for.
    if (head_request_) res.body() = {};
    auto message = std::make_shared<http::response<Body>>(std::move(res));
    auto serializer = std::make_shared<http::response_serializer<Body>>(*message);
    write_some(message, serializer, close);
  }

  template <class Message, class Serializer>
  void write_some(std::shared_ptr<Message> message, std::shared_ptr<Serializer> serializer, bool close) {
    stream_.expires_after(kIoLimit);
    auto done = [self = shared_from_this(), message, serializer, close](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (!serializer->is_done()) return self->write_some(message, serializer, close);
      if (close) return self->linger();
      self->wait_request();
    };
    http::async_write_some(stream_, *serializer, std::move(done));
  }

  // Ends a connection whose request body was left unread after its answer:
  // no more is sent, and what still arrives is thrown away for a moment
  // before the close, so the close does not reset the connection and take
  // the answer with it before the client has read it.
  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerLimit);
    discard();
  }

  void discard() {
    buffer_.consume(buffer_.size());
    stream_.async_read_some(buffer_.prepare(64 * 1024), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->discarded_ += n;
      if (ec || self->discarded_ > kMaxLinger) return self->close();
      self->discard();
    });
  }

  beast::tcp_stream stream_;
  HostState& host_;
  Connections::Ticket ticket_;
  bool entered_ = false;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> header_;
  std::optional<http::request_parser<CallBody>> body_;
  std::string command_;
  bool head_request_ = false;
  bool keep_alive_ = true;
  bool busy_ = false;
  bool stopping_ = false;
  std::size_t discarded_ = 0;
};

Connections::Ticket Connections::enter(std::weak_ptr<HttpSession> session) {
  std::shared_ptr<HttpSession> dropped;
  Ticket ticket;
  {
    std::lock_guard lock(mutex_);
    ticket = entries_.insert(entries_.end(), Entry{std::move(session), true});
    ++strangers_;
  }
  // Past the cap the oldest stranger makes room, whoever it is.
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (strangers_ <= cap_) break;
    }
    if (!drop_oldest_stranger()) break;
  }
  return ticket;
}

void Connections::admit(Ticket ticket) {
  std::lock_guard lock(mutex_);
  if (ticket->stranger) {
    ticket->stranger = false;
    --strangers_;
  }
}

void Connections::leave(Ticket ticket) {
  std::lock_guard lock(mutex_);
  if (ticket->stranger) --strangers_;
  entries_.erase(ticket);
}

std::shared_ptr<HttpSession> Connections::take_oldest_stranger() {
  std::lock_guard lock(mutex_);
  for (auto& entry : entries_) {
    if (!entry.stranger) continue;
    // Counted out now; it leaves the list when it has ended.
    entry.stranger = false;
    --strangers_;
    return entry.session.lock();
  }
  return nullptr;
}

bool Connections::drop_oldest_stranger() {
  bool any = false;
  {
    std::lock_guard lock(mutex_);
    any = strangers_ > 0;
  }
  if (!any) return false;
  // A session whose last owner is this pointer ends here, outside the lock.
  if (auto session = take_oldest_stranger()) session->drop();
  return true;
}

void Connections::stop_all() {
  std::vector<std::shared_ptr<HttpSession>> open;
  {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_) {
      if (auto session = entry.session.lock()) open.push_back(std::move(session));
    }
  }
  for (const auto& session : open) session->stop();
}

class LoopbackHost : public FrontEnd {
 public:
  LoopbackHost(int port, std::string page_label) : requested_port_(port), page_label_(std::move(page_label)) { state_.header_limit = header_limit_from_environment(); }

  std::string prepare() override {
    const rlim_t files = raise_open_file_limit();
    const std::size_t room = files > kReservedDescriptors ? (files - kReservedDescriptors) / 2 : 0;
    state_.connections.set_stranger_cap(std::clamp(static_cast<std::size_t>(room), kMinStrangers, kMaxStrangers));

    beast::error_code ec;
    const tcp::endpoint at(asio::ip::address_v4::loopback(), static_cast<unsigned short>(requested_port_));
    acceptor_.open(at.protocol(), ec);
    // Without SO_REUSEPORT: a second process may not bind the same port and
    // take a share of our page's calls.
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(requested_port_));
    state_.names = LoopbackNames::make(acceptor_.local_endpoint().port(), page_label_);
    return state_.names.origin;
  }

  int run(ShellCore& core) override {
    state_.core = &core;

    // Ends the loop on SIGINT/SIGTERM like closing the window does. The
    // signals are blocked in every thread since main (block_stop_signals).
    sigset_t signals = stop_signals();
    std::thread waiter([this, signals, &core]() {
      int sig = 0;
      sigwait(&signals, &sig);
      // A long query must not keep the host (and the process) running; every
      // open call is settled, its answer still sent.
      core.interrupt_plugins();
      core.close();
      asio::post(acceptor_.get_executor(), [this] {
        beast::error_code ignored;
        acceptor_.close(ignored);
        accept_retry_.cancel();
        state_.connections.stop_all();
        state_.sockets.stop();
      });
    });
    waiter.detach();

    accept();
    // The one way in for a browser: the secret travels in the address once
    // and is then traded for the session cookie.
    std::cout << state_.names.printed_address() << std::endl;

    std::vector<std::thread> threads;
    for (unsigned i = 1; i < kIoThreads; ++i) threads.emplace_back([this] { ioc_.run(); });
    ioc_.run();
    for (auto& t : threads) t.join();
    return 0;
  }

 private:
  void accept() {
    acceptor_.async_accept(asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
      if (!acceptor_.is_open()) return;
      if (ec) {
        // Out of descriptors: the oldest stranger makes room, and the
        // connection waiting in the backlog is taken a moment later.
        state_.connections.drop_oldest_stranger();
        accept_retry_.expires_after(std::chrono::milliseconds(10));
        accept_retry_.async_wait([this](beast::error_code e) {
          if (!e) accept();
        });
        return;
      }
      beast::error_code ignored;
      // Without it every small request waits on Nagle and delayed ACKs.
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<HttpSession>(std::move(socket), state_)->start();
      accept();
    });
  }

  int requested_port_;
  std::string page_label_;
  HostState state_;
  asio::io_context ioc_{static_cast<int>(kIoThreads)};
  // The listener's own strand: accepting, retrying and closing never overlap.
  asio::strand<asio::io_context::executor_type> listener_{asio::make_strand(ioc_)};
  tcp::acceptor acceptor_{listener_};
  asio::steady_timer accept_retry_{listener_};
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

std::unique_ptr<FrontEnd> make_loopback_host(int port, std::string page_label) {
  return std::make_unique<LoopbackHost>(port, std::move(page_label));
}

}  // namespace tessarine::shell
