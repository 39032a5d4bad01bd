/*
 * Runs a program with its standard output on a pipe, reads the pipe until end of file or a
 * deadline, then reaps the child: start_process does the spawning, and this side owns the reading,
 * the killing and the waiting.
 */
#include "platform/captured_process.hpp"

#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tessarine::platform {

std::optional<CapturedOutput> run_captured(const std::vector<std::string>& argv, int timeout_ms) {
  if (argv.empty()) return std::nullopt;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;

  auto started = start_process(argv, pipe_fds[1]);
  // The parent's copy of the write end must go, or read would never see end of file while this
  // process itself still held the pipe open.
  close(pipe_fds[1]);
  if (!std::holds_alternative<pid_t>(started)) {
    close(pipe_fds[0]);
    return std::nullopt;
  }
  const pid_t pid = std::get<pid_t>(started);

  CapturedOutput result;
  bool ok = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ok = false;
      break;
    }
    pollfd pfd{pipe_fds[0], POLLIN, 0};
    int ready = poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ok = false;
      break;
    }
    ssize_t n = read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    result.out.append(buf, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  // Killing first keeps waitpid from blocking on a child past its deadline; every started child is
  // waited for on every path, so none is left a zombie.
  if (!ok) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ok) return std::nullopt;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace tessarine::platform
