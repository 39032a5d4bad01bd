#include "shell/front/loopback_host.hpp"

#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <iostream>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "shell/log.hpp"

namespace tessarine::shell {
namespace {

// Large enough for a unit's whole row set; anything bigger is refused before
// it is read into memory.
constexpr size_t kMaxBody = 512u * 1024 * 1024;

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

class LoopbackHost : public FrontEnd {
 public:
  explicit LoopbackHost(int port) : requested_port_(port) {}

  std::string prepare() override {
    // Without these every small request waits on Nagle and delayed ACKs.
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(10000);
    server_.set_payload_max_length(kMaxBody);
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
    return origin_;
  }

  int run(ShellCore& core) override {
    const std::string own_hosts[] = {"127.0.0.1:" + std::to_string(port_), "localhost:" + std::to_string(port_)};

    // Only requests addressed to us by name: a page on another site cannot
    // reach us through a rebound DNS name.
    server_.set_pre_routing_handler([own_hosts](const httplib::Request& req, httplib::Response& res) {
      const std::string host = req.get_header_value("Host");
      if (host == own_hosts[0] || host == own_hosts[1]) return httplib::Server::HandlerResponse::Unhandled;
      log(LogLevel::error, "refused a request for host \"" + host + "\"");
      res.status = 421;
      return httplib::Server::HandlerResponse::Handled;
    });

    server_.Get(R"(/.*)", [&core, this](const httplib::Request& req, httplib::Response& res) {
      AssetResponse a = core.serve(origin_ + req.target);
      res.status = a.status;
      res.set_header("Access-Control-Allow-Origin", a.allow_origin);
      if (a.status != 200) {
        res.set_content(a.body, "text/plain; charset=utf-8");
        return;
      }
      if (a.key == "/index.html") a.body = inject_page_script(std::move(a.body), core.page_script());
      res.set_content(std::move(a.body), a.content_type);
    });

    server_.Post(R"(/ipc/(.+))", [&core, this](const httplib::Request& req, httplib::Response& res) {
      IpcRequest call;
      call.command = httplib::detail::decode_url(req.matches[1].str(), false);
      for (const auto& [name, value] : req.headers) call.headers.emplace(lower(name), value);
      call.invoke_key = req.get_header_value("Tessarine-Invoke-Key");
      const std::string page_origin = req.get_header_value("Origin");
      call.origin = CallOrigin{page_origin == origin_, page_origin};
      call.raw = req.get_header_value("Content-Type").rfind("application/octet-stream", 0) == 0;
      call.body.reserve(req.body.size() + kIpcBodySpare);
      call.body.append(req.body);

      std::promise<IpcReply> settled;
      auto reply = settled.get_future();
      core.handle_ipc(std::move(call), [&settled](IpcReply r) { settled.set_value(std::move(r)); });
      IpcReply r = reply.get();
      res.status = r.status;
      res.set_content(std::move(r.body), r.content_type.empty() ? "text/plain" : r.content_type);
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
    });
    waiter.detach();

    std::cout << origin_ << "/" << std::endl;
    bool ok = server_.listen_after_bind();
    return ok ? 0 : 1;
  }

 private:
  int requested_port_;
  int port_ = 0;
  std::string origin_;
  httplib::Server server_;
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
