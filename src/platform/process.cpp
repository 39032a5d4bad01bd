/*
 * Spawns programs with posix_spawnp so that a child gets only what is set up here: standard
 * streams on /dev/null or one given descriptor, no other inherited descriptor, a session of its
 * own and default signal handling. start_process leaves reaping to its caller; spawn_detached
 * gives the pid to a thread that waits for it.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <variant>

#include "platform/os_error.hpp"

// Handed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace tessarine::platform {
namespace {

// posix_spawn's C objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::variant<pid_t, std::string> start_process(const std::vector<std::string>& argv, int stdout_fd) {
  if (argv.empty() || argv.front().empty()) return std::string("no program to start");
  for (const auto& a : argv) {
    // c_str() ends at the first NUL, so such an argument would reach the child silently cut short.
    if (a.find('\0') != std::string::npos) return std::string("an argument holds a NUL byte");
  }

  SpawnSetup s;
  int rc = 0;
  for (int fd = 0; fd <= 2 && rc == 0; ++fd) {
    if (fd == STDOUT_FILENO && stdout_fd >= 0) {
      rc = posix_spawn_file_actions_adddup2(&s.actions, stdout_fd, STDOUT_FILENO);
    } else {
      rc = posix_spawn_file_actions_addopen(&s.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  // Descriptors of the host (sockets, database files) must not leak into a
  // program that may outlive it.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);

  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Without these the child would inherit the caller's blocked signals and any ignored
  // dispositions; the flags below make both settings take effect.
  if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &all);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  // The posix_spawn functions return an error number rather than setting errno, so rc goes
  // straight to os_error_text.
  if (rc != 0) return os_error_text(rc);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  rc = posix_spawnp(&pid, args[0], &s.actions, &s.attr, args.data(), environ);
  if (rc != 0) return os_error_text(rc);
  return pid;
}

std::optional<std::string> spawn_detached(const std::vector<std::string>& argv) {
  auto started = start_process(argv);
  if (auto* error = std::get_if<std::string>(&started)) return *error;
  pid_t pid = std::get<pid_t>(started);
  // The thread holds only the pid, so returning here never waits for the child's end.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

}  // namespace tessarine::platform
