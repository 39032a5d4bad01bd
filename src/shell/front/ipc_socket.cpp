/*
 * Runs each adopted WebSocket as a Session whose work stays on its stream's executor. A binary
 * message becomes a call stamped with the session's key and origin, is screened, then handed to
 * the core; its answer is posted back, queued in out_ and written one at a time under a write
 * deadline. in_flight_ counts calls from read to written answer and stops reading at kMaxInFlight.
 * The hub lists sessions by weak pointer only: a session lives while its operations hold it and
 * unlists itself when destroyed.
 */
#include "shell/front/ipc_socket.hpp"

#include <deque>
#include <optional>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "shell/log.hpp"
#include "shell/socket_calls.hpp"

namespace tessarine::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

// Everything of one socket runs on its stream's strand; answers from the
// core's threads are posted to it.
class IpcSocketHub::Session : public std::enable_shared_from_this<Session> {
 public:
  // ws_ is declared before write_timer_, so it exists when the timer takes its executor.
  Session(IpcSocketHub& hub, beast::tcp_stream stream, ShellCore& core, CallOrigin origin, std::string invoke_key)
      : hub_(hub),
        core_(core),
        origin_(std::move(origin)),
        invoke_key_(std::move(invoke_key)),
        ws_(std::move(stream)),
        write_timer_(ws_.get_executor()) {}

  // The hub must outlive every session, since this destructor takes its mutex.
  ~Session() {
    std::lock_guard lock(hub_.mutex_);
    hub_.sessions_.erase(place_);
  }

  void set_place(std::list<std::weak_ptr<Session>>::iterator place) { place_ = place; }

  void run(http::request<http::empty_body> upgrade) {
    upgrade_ = std::move(upgrade);
    // The socket's own timeouts take over from the stream's.
    beast::get_lowest_layer(ws_).expires_never();
    // A socket is only ever quiet because the page is: no pings, no idle limit.
    ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(5), websocket::stream_base::none(), false});
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) { res.erase(http::field::server); }));
    ws_.read_message_max(kMaxMessage);
    ws_.auto_fragment(false);
    ws_.binary(true);
    ws_.async_accept(upgrade_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->end();
      self->read();
    });
  }

  // From any thread.
  void stop() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->close_now(); });
  }

 private:
  void read() {
    // One read at a time, none after end, and none at the cap: with 16 calls unanswered, the next
    // message waits in the socket until a written answer calls read() again.
    if (reading_ || ended_ || in_flight_ >= kMaxInFlight) return;
    reading_ = true;
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->reading_ = false;
      if (ec) return self->end();
      self->on_message();
    });
  }

  void on_message() {
    const bool binary = ws_.got_binary();
    std::string message = beast::buffers_to_string(in_.data());
    in_.consume(in_.size());
    // Text frames and undecodable binary ones are refused alike.
    std::optional<SocketCall> call = binary ? read_socket_call(std::move(message)) : std::nullopt;
    if (!call) {
      log(LogLevel::error, "closed an IPC socket that sent something other than a call");
      ended_ = true;
      ws_.async_close(websocket::close_code::protocol_error, [self = shared_from_this()](beast::error_code) {});
      return;
    }
    ++in_flight_;
    const std::uint64_t id = call->id;
    // Overwritten unconditionally, so every call carries the key and origin the upgrade was
    // admitted with, whatever the message held.
    call->request.invoke_key = invoke_key_;
    call->request.origin = origin_;
    if (auto refusal = core_.screen_ipc(call->request)) {
      answer(id, std::move(*refusal));
    } else {
      // The core may answer on any thread: the weak pointer lets an ended session go, its answer
      // dropped, and the post keeps answer() on the session's executor.
      core_.handle_ipc(std::move(call->request), [weak = weak_from_this(), id](IpcReply reply) {
        auto self = weak.lock();
        if (!self) return;
        asio::post(self->ws_.get_executor(), [self, id, reply = std::move(reply)]() mutable {
          self->answer(id, std::move(reply));
        });
      });
    }
    read();
  }

  void answer(std::uint64_t id, IpcReply reply) {
    if (ended_) return;
    out_.push_back(write_socket_answer(id, reply));
    // Only an empty queue starts a write; otherwise the running write's completion takes the next
    // one.
    if (out_.size() == 1) write();
  }

  void write() {
    write_timer_.expires_after(kWriteLimit);
    // Holds only a weak pointer; the write's completion cancels it, so it fires only when an
    // answer stays unsent for kWriteLimit.
    write_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->ended_) return;
      log(LogLevel::error, "closed an IPC socket whose client took no answers; its answers were dropped");
      self->close_now();
    });
    // The buffer points into out_.front(); push_back on a deque leaves existing elements in place,
    // so it stays valid while answer() queues more.
    ws_.async_write(asio::buffer(out_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->write_timer_.cancel();
      if (ec) return self->end();
      self->out_.pop_front();
      --self->in_flight_;
      if (!self->out_.empty()) self->write();
      // Resumes reading in case it stopped at kMaxInFlight.
      self->read();
    });
  }

  // Closing the socket makes pending operations complete with errors, releasing the references
  // that keep the session alive.
  void close_now() {
    end();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

  // The session ends once its last operation has ended; what it still held
  // (answers not sent) goes with it.
  void end() {
    ended_ = true;
    write_timer_.cancel();
  }

  IpcSocketHub& hub_;
  std::list<std::weak_ptr<Session>>::iterator place_;
  ShellCore& core_;
  CallOrigin origin_;
  std::string invoke_key_;
  http::request<http::empty_body> upgrade_;
  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer write_timer_;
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

void IpcSocketHub::adopt(beast::tcp_stream stream, http::request<http::empty_body> upgrade, ShellCore& core,
                         CallOrigin origin, std::string invoke_key) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    if (stopped_ || sessions_.size() >= kMaxSockets) return;  // the stream closes with this call
    session = std::make_shared<Session>(*this, std::move(stream), core, std::move(origin), std::move(invoke_key));
    // The room check and the insertion share one lock, so concurrent adoptions cannot pass
    // kMaxSockets; run() follows outside it.
    session->set_place(sessions_.insert(sessions_.end(), session));
  }
  session->run(std::move(upgrade));
}

void IpcSocketHub::stop() {
  // A session that ends here leaves the list in its destructor: released
  // outside the lock.
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(mutex_);
    // From here adopt() refuses, so no session arrives after this sweep.
    stopped_ = true;
    for (const auto& weak : sessions_) {
      if (auto session = weak.lock()) open.push_back(std::move(session));
    }
  }
  for (const auto& session : open) session->stop();
}

}  // namespace tessarine::shell
