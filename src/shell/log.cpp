#include "shell/log.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tessarine::shell {
namespace {

void default_sink(LogLevel level, std::string_view message) {
  if (level == LogLevel::debug) return;
  const char* tag = level == LogLevel::error ? "error" : "warn";
  std::string line = std::string("[tessarine ") + tag + "] " + escape_for_terminal(message) + "\n";
  std::fputs(line.c_str(), stderr);
}

LogSink& sink() {
  static LogSink s = default_sink;
  return s;
}

void append_escape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// The length of the well-formed UTF-8 sequence of more than one byte at the
// start of `s`, or 0.
size_t utf8_sequence(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto tail = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned char lead = b(0);
  if (lead >= 0xC2 && lead <= 0xDF) return tail(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!tail(1) || !tail(2)) return 0;
    if (lead == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (lead == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!tail(1) || !tail(2) || !tail(3)) return 0;
    if (lead == 0xF0 && b(1) < 0x90) return 0;
    if (lead == 0xF4 && b(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

std::string escape_for_terminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++i;
    } else if (byte < 0x80) {
      append_escape(out, byte);
      ++i;
    } else if (size_t n = utf8_sequence(text.substr(i)); n == 0) {
      append_escape(out, byte);
      ++i;
    } else if (n == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // U+0080 to U+009F: the C1 controls, CSI and OSC among them.
      append_escape(out, byte);
      append_escape(out, static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

namespace {

// Standard error's bytes on their way to the terminal.
struct StandardErrorRelay {
  std::mutex mutex;
  int from = -1;     // the pipe that standard error now is
  int to = -1;       // the terminal (or file) standard error was
  std::string line;  // a line not yet ended

  // Writes out what the pipe holds now; with `all`, the unended line too.
  void pass(bool all) {
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(from, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      line.append(chunk, static_cast<size_t>(n));
    }
    std::string out;
    for (size_t end; (end = line.find('\n')) != std::string::npos;) {
      out += escape_for_terminal(std::string_view(line).substr(0, end));
      out += '\n';
      line.erase(0, end + 1);
    }
    if (all && !line.empty()) {
      out += escape_for_terminal(line);
      out += '\n';
      line.clear();
    }
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(to, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
};

StandardErrorRelay* g_relay = nullptr;

void relay_at_exit() {
  std::lock_guard lock(g_relay->mutex);
  std::fflush(stderr);
  g_relay->pass(true);
}

}  // namespace

void escape_standard_error() {
  if (g_relay != nullptr) return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  const int to = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  // The write end becomes standard error itself, which programs started
  // later inherit; the read end is only ever read without waiting.
  if (to < 0 || ::fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0 || ::dup2(ends[1], STDERR_FILENO) < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    if (to >= 0) ::close(to);
    return;
  }
  ::close(ends[1]);
  g_relay = new StandardErrorRelay{};
  g_relay->from = ends[0];
  g_relay->to = to;
  std::atexit(relay_at_exit);
  std::thread([relay = g_relay] {
    for (;;) {
      pollfd p{relay->from, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
      if ((p.revents & POLLIN) == 0 && (p.revents & (POLLHUP | POLLERR)) != 0) return;
      std::lock_guard lock(relay->mutex);
      relay->pass(false);
    }
  }).detach();
}

void log(LogLevel level, std::string_view message) { sink()(level, message); }

LogSink set_log_sink(LogSink s) {
  LogSink old = std::move(sink());
  sink() = s ? std::move(s) : LogSink(default_sink);
  return old;
}

}  // namespace tessarine::shell
