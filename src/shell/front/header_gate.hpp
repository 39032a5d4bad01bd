#pragma once
// Holds the loopback host's connections while their next request's header
// is still arriving, on one thread, so that a worker is only ever given a
// connection whose whole header is there. A client that sends its header
// slowly (or not at all) ties up no worker and is closed at a deadline.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tessarine::shell {

// What has arrived of a connection's next request, seen without reading it.
struct HeaderState {
  bool ended = false;          // closed, failed, or a header over the limit
  bool started = false;        // some of the header is there
  std::size_t whole_size = 0;  // the header's size once it is there whole
};
HeaderState peek_header(int fd, std::vector<char>& buffer);

class HeaderGate {
 public:
  // How long a connection may stay silent before its next request, and how
  // long a header may take from its first byte to its last.
  static constexpr std::chrono::milliseconds kIdleLimit{5000};
  static constexpr std::chrono::milliseconds kHeaderLimit{3000};
  // A header that does not end within this many bytes is refused.
  static constexpr std::size_t kMaxHeader = 64 * 1024;
  // How long, and how many bytes, a lingering close throws away at most.
  static constexpr std::chrono::milliseconds kLingerLimit{2000};
  static constexpr std::size_t kMaxLinger = 1024 * 1024;

  // `ready` gets each connection whose header has arrived whole, with the
  // header's size in bytes; it runs on the gate's thread and must not block.
  using Ready = std::function<void(int fd, std::size_t header_size)>;

  explicit HeaderGate(Ready ready);
  ~HeaderGate();
  HeaderGate(const HeaderGate&) = delete;
  HeaderGate& operator=(const HeaderGate&) = delete;

  // Takes `fd` over, from any thread; after stop() it is closed at once.
  void admit(int fd);
  // Ends a connection whose request body was left unread after its answer:
  // no more is sent, and what still arrives is thrown away for a moment
  // before the close, so the close does not reset the connection and take
  // the answer with it before the client has read it.
  void linger(int fd);
  // Closes every waiting connection and ends the thread.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    Clock::time_point deadline;
    bool started = false;  // some of the header has arrived
    bool lingering = false;
    std::size_t discarded = 0;
  };

  void loop();
  void take_admitted();
  void look_at(int fd);
  void discard(int fd, Waiting& w);
  void enter(int fd, bool lingering);
  void drop(int fd);

  Ready ready_;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  std::mutex mutex_;
  std::vector<std::pair<int, bool>> admitted_;  // fd, lingering; under mutex_
  bool stopped_ = false;                        // under mutex_
  std::unordered_map<int, Waiting> waiting_;    // the gate's thread only
  std::vector<char> peek_;
  std::thread thread_;
};

}  // namespace tessarine::shell
