#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os_error.hpp"

extern char** environ;

namespace tessarine::platform {
namespace {

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// PATH lookup happens here, before fork, because the child of a threaded
// process may only make async-signal-safe calls.
std::optional<std::string> resolve_program(const std::string& name, int& error) {
  error = ENOENT;
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) return name;
  const char* path_env = std::getenv("PATH");
  std::string path = path_env != nullptr ? path_env : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (is_executable_file(candidate)) return candidate;
    if (::access(candidate.c_str(), F_OK) == 0) error = EACCES;
    start = end + 1;
  }
  return std::nullopt;
}

void write_errno_and_exit(int fd, int code) {
  ssize_t ignored = ::write(fd, &code, sizeof code);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

std::optional<std::string> spawn_detached(std::vector<std::string> argv) {
  if (argv.empty()) return os_error_text(EINVAL);
  // An argument cannot hold a NUL; cut there it would name another file.
  for (const auto& a : argv) {
    if (a.find('\0') != std::string::npos) return os_error_text(EINVAL);
  }
  int lookup_error = 0;
  auto program = resolve_program(argv[0], lookup_error);
  if (!program) return os_error_text(lookup_error);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  // The exec failure travels back through a close-on-exec pipe: end of file
  // without data means the program is running.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return os_error_text(errno);

  pid_t middle = ::fork();
  if (middle < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return os_error_text(e);
  }
  if (middle == 0) {
    // The middle process exits at once, so the program is re-parented to
    // init (or the session's subreaper) and we never have to reap it.
    ::close(report[0]);
    pid_t child = ::fork();
    if (child < 0) write_errno_and_exit(report[1], errno);
    if (child > 0) ::_exit(0);
    ::setsid();
    // Keep the host's sockets, pipes and files out of the program.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(program->c_str(), args.data(), environ);
    write_errno_and_exit(report[1], errno);
  }

  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof child_errno)) return os_error_text(child_errno);
  return std::nullopt;
}

}  // namespace tessarine::platform
