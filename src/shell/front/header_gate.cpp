/*
 * Holds connections on one thread, through epoll, until their next request's header is whole.
 * admit() and linger() queue a descriptor under the mutex from any thread and wake the loop
 * through an eventfd, and the loop moves it into waiting_ with a deadline. A waiting connection is
 * only peeked, never read, so ready_ gets it with its header still unread; lingering connections
 * are drained instead. Deadlines, failures and stop() close them.
 */
#include "shell/front/header_gate.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace tessarine::shell {

// A peek that fills the kMaxHeader buffer without the blank line means an oversized header.
// Example: for "GET / HTTP/1.1\r\n\r\n" the terminator is found at 14, so whole_size is 18.
HeaderState peek_header(int fd, std::vector<char>& buffer) {
  buffer.resize(HeaderGate::kMaxHeader);
  ssize_t n;
  do {
    n = ::recv(fd, buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
  // Zero means the peer closed; any other error ends the connection too.
  if (n <= 0) return {.ended = true};
  std::string_view seen(buffer.data(), static_cast<size_t>(n));
  if (auto end = seen.find("\r\n\r\n"); end != std::string_view::npos) return {.started = true, .whole_size = end + 4};
  // A header that does not end within the limit is refused.
  if (seen.size() == buffer.size()) return {.ended = true};
  return {.started = true};
}

HeaderGate::HeaderGate(Ready ready) : ready_(std::move(ready)), peek_(kMaxHeader) {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_fd_ < 0 || wake_fd_ < 0)
    throw std::runtime_error(std::string("cannot wait on connections: ") + std::strerror(errno));
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake_fd_;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
  thread_ = std::thread([this] { loop(); });
}

HeaderGate::~HeaderGate() {
  stop();
  ::close(epoll_fd_);
  ::close(wake_fd_);
}

void HeaderGate::admit(int fd) { enter(fd, false); }

void HeaderGate::linger(int fd) {
  ::shutdown(fd, SHUT_WR);
  enter(fd, true);
}

// fd becomes -1 once the list owns it; after stop() it is closed here instead, so every descriptor
// handed in has an owner.
void HeaderGate::enter(int fd, bool lingering) {
  {
    std::lock_guard lock(mutex_);
    if (!stopped_) {
      admitted_.emplace_back(fd, lingering);
      fd = -1;
    }
  }
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

void HeaderGate::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

void HeaderGate::loop() {
  std::vector<epoll_event> events(64);
  for (;;) {
    // Waits forever with no deadline pending, else until the earliest one; the added millisecond
    // keeps a wait that rounds down from waking just short of the deadline and spinning.
    int timeout_ms = -1;
    if (!waiting_.empty()) {
      auto next = std::min_element(waiting_.begin(), waiting_.end(), [](const auto& a, const auto& b) {
                    return a.second.deadline < b.second.deadline;
                  })->second.deadline;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
      timeout_ms = static_cast<int>(std::max<long long>(left + 1, 0));
    }
    int n = ::epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), timeout_ms);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == wake_fd_) {
        uint64_t count;
        (void)!::read(wake_fd_, &count, sizeof count);
        continue;
      }
      look_at(events[i].data.fd);
    }
    {
      std::lock_guard lock(mutex_);
      if (stopped_) break;
    }
    take_admitted();
    auto now = Clock::now();
    // Advanced before drop(), which erases the current entry.
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      int fd = it->first;
      ++it;
      if (waiting_.at(fd).deadline <= now) drop(fd);
    }
  }
  // Connections queued before stopped_ was set are taken only to be closed with the rest.
  take_admitted();
  while (!waiting_.empty()) drop(waiting_.begin()->first);
}

void HeaderGate::take_admitted() {
  std::vector<std::pair<int, bool>> fresh;
  {
    std::lock_guard lock(mutex_);
    fresh.swap(admitted_);
  }
  for (auto [fd, lingering] : fresh) {
    Waiting w;
    w.deadline = Clock::now() + (lingering ? kLingerLimit : kIdleLimit);
    w.lingering = lingering;
    waiting_[fd] = w;
    // Edge-triggered: peeking leaves the bytes where they are, so only new
    // bytes are worth another look. A connection that already holds bytes
    // is reported at once.
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.fd = fd;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) drop(fd);
  }
}

void HeaderGate::look_at(int fd) {
  auto it = waiting_.find(fd);
  if (it == waiting_.end()) return;
  if (it->second.lingering) {
    discard(fd, it->second);
    return;
  }
  const HeaderState state = peek_header(fd, peek_);
  if (state.ended) {
    drop(fd);
    return;
  }
  // Leaves epoll and the map without a close: ready_ now owns the descriptor and its unread
  // header.
  if (state.whole_size > 0) {
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    waiting_.erase(it);
    ready_(fd, state.whole_size);
    return;
  }
  if (!state.started) return;
  // The header deadline replaces the idle one only at the first byte, so trickled bytes cannot
  // push it back.
  if (!it->second.started) {
    it->second.started = true;
    it->second.deadline = Clock::now() + kHeaderLimit;
  }
}

void HeaderGate::discard(int fd, Waiting& w) {
  for (;;) {
    // Consumes what it reads, unlike the peek; EAGAIN waits for the next edge. With the 64 KiB
    // buffer, the seventeenth full read passes kMaxLinger and closes.
    ssize_t n = ::recv(fd, peek_.data(), peek_.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) break;
    w.discarded += static_cast<size_t>(n);
    if (w.discarded > kMaxLinger) break;
  }
  drop(fd);
}

void HeaderGate::drop(int fd) {
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  waiting_.erase(fd);
}

}  // namespace tessarine::shell
