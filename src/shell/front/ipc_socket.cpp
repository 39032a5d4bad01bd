#include "shell/front/ipc_socket.hpp"

#include <unistd.h>

#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "shell/socket_calls.hpp"
#include "shell/log.hpp"

namespace tessarine::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

// Everything of one socket runs on its own thread, in its own io_context;
// answers from the core's threads are posted to it.
class IpcSocketHub::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(int fd, SocketUpgrade upgrade)
      : upgrade_(std::move(upgrade)),
        guard_(asio::make_work_guard(ioc_)),
        ws_(asio::ip::tcp::socket(ioc_, asio::ip::tcp::v4(), fd)) {}

  void run() {
    request_ = {http::verb::get, upgrade_.target, 11};
    for (const auto& [name, value] : upgrade_.headers) request_.insert(name, value);
    upgrade_.headers.clear();

    // A socket is only ever quiet because the page is: no pings, no idle limit.
    ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(5), websocket::stream_base::none(), false});
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) { res.erase(http::field::server); }));
    ws_.read_message_max(kMaxMessage);
    ws_.auto_fragment(false);
    ws_.binary(true);
    ws_.async_accept(request_, [this](beast::error_code ec) {
      if (ec) return end();
      read();
    });
    ioc_.run();
  }

  // From any thread.
  void stop() {
    asio::post(ioc_, [this] {
      end();
      beast::error_code ignored;
      beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(ws_).close();
    });
  }

 private:
  void read() {
    if (reading_ || ended_ || in_flight_ >= kMaxInFlight) return;
    reading_ = true;
    ws_.async_read(in_, [this](beast::error_code ec, std::size_t) {
      reading_ = false;
      if (ec) return end();
      on_message();
    });
  }

  void on_message() {
    const bool binary = ws_.got_binary();
    std::string message = beast::buffers_to_string(in_.data());
    in_.consume(in_.size());
    std::optional<SocketCall> call = binary ? read_socket_call(std::move(message)) : std::nullopt;
    if (!call) {
      log(LogLevel::error, "closed an IPC socket that sent something other than a call");
      ws_.async_close(websocket::close_code::protocol_error, [this](beast::error_code) { end(); });
      return;
    }
    ++in_flight_;
    const std::uint64_t id = call->id;
    call->request.invoke_key = upgrade_.invoke_key;
    call->request.origin = upgrade_.origin;
    if (auto refusal = upgrade_.core->screen_ipc(call->request)) {
      answer(id, std::move(*refusal));
    } else {
      upgrade_.core->handle_ipc(std::move(call->request), [weak = weak_from_this(), id](IpcReply reply) {
        auto self = weak.lock();
        if (!self) return;
        // The handler lives in the session's own io_context, which never
        // outlives the session.
        asio::post(self->ioc_, [session = self.get(), id, reply = std::move(reply)]() mutable {
          session->answer(id, std::move(reply));
        });
      });
    }
    read();
  }

  void answer(std::uint64_t id, IpcReply reply) {
    if (ended_) return;
    out_.push_back(write_socket_answer(id, reply));
    if (out_.size() == 1) write();
  }

  void write() {
    ws_.async_write(asio::buffer(out_.front()), [this](beast::error_code ec, std::size_t) {
      if (ec) return end();
      out_.pop_front();
      --in_flight_;
      if (!out_.empty()) write();
      read();
    });
  }

  // The io_context runs out of work once the last operation has ended.
  void end() {
    ended_ = true;
    guard_.reset();
  }

  SocketUpgrade upgrade_;
  http::request<http::empty_body> request_;
  asio::io_context ioc_{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer in_;
  std::deque<std::string> out_;
  std::size_t in_flight_ = 0;
  bool reading_ = false;
  bool ended_ = false;
};

bool IpcSocketHub::has_room() const {
  std::lock_guard lock(mutex_);
  return !stopped_ && sessions_.size() < kMaxSockets;
}

void IpcSocketHub::adopt(int fd, SocketUpgrade upgrade) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    if (stopped_ || sessions_.size() >= kMaxSockets) {
      ::close(fd);
      return;
    }
    try {
      session = std::make_shared<Session>(fd, std::move(upgrade));
    } catch (const std::exception& e) {
      log(LogLevel::error, std::string("could not take an IPC socket: ") + e.what());
      ::close(fd);
      return;
    }
    sessions_.insert(session);
  }
  try {
    std::thread([this, session]() mutable {
      session->run();
      std::lock_guard lock(mutex_);
      sessions_.erase(session);
      ended_.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    // Out of threads: the socket closes with its session, the page goes on
    // over HTTP.
    log(LogLevel::error, std::string("could not serve an IPC socket: ") + e.what());
    std::lock_guard lock(mutex_);
    sessions_.erase(session);
  }
}

void IpcSocketHub::stop() {
  std::unique_lock lock(mutex_);
  stopped_ = true;
  for (const auto& session : sessions_) session->stop();
  ended_.wait(lock, [this] { return sessions_.empty(); });
}

}  // namespace tessarine::shell
