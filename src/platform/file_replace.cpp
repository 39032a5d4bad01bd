#include "platform/file_replace.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/os_error.hpp"

namespace tessarine::platform {
namespace {

namespace fs = std::filesystem;

std::string errno_text() { return os_error_text(errno); }

fs::path folder_of(const fs::path& target) {
  fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// ".~tessarine-XXXXXXXXXXXXXXXX.tmp": hidden, never a name the interface
// forms for a unit, and short, so that a target name near the file system's
// limit still has a temporary.
std::string temp_name() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  char name[40];
  std::snprintf(name, sizeof name, ".~tessarine-%016llx.tmp", static_cast<unsigned long long>(rng()));
  return name;
}

std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

std::optional<std::string> check_replaceable(const fs::path& target) {
  int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return errno_text();
  }
  std::optional<std::string> failure;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
    failure = os_error_text(EACCES);
  } else {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) {
      failure = os_error_text(EAGAIN);
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Some programs lock with flock(2), which fcntl does not see.
      if (errno == EWOULDBLOCK) failure = os_error_text(EWOULDBLOCK);
    } else {
      ::flock(fd, LOCK_UN);
    }
  }
  ::close(fd);
  return failure;
}

PendingReplacement::PendingReplacement(fs::path target)
    : target_(std::move(target)), name_(target_.filename().string()) {}

PendingReplacement::PendingReplacement(int folder_fd, std::string name)
    : name_(std::move(name)), folder_fd_(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0)) {}

PendingReplacement::~PendingReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !named_temp_.empty()) ::unlinkat(folder_fd_, named_temp_.c_str(), 0);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

std::optional<std::string> PendingReplacement::open() {
  if (!target_.empty()) {
    folder_fd_ = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (folder_fd_ < 0) return errno_text();
  fd_ = ::openat(folder_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd_ >= 0) return std::nullopt;
  // Only a file system without unnamed files falls back to a named one;
  // every other failure (no permission, no space) is the answer.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno_text();
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string candidate = temp_name();
    fd_ = ::openat(folder_fd_, candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ >= 0) {
      named_temp_ = std::move(candidate);
      return std::nullopt;
    }
    if (errno != EEXIST) return errno_text();
  }
  return os_error_text(EEXIST);
}

std::string PendingReplacement::writer_path() const { return proc_fd_path(fd_); }

std::optional<std::string> PendingReplacement::commit(Existing existing) {
  if (::fsync(fd_) != 0) return errno_text();
  if (named_temp_.empty()) {
    // Give the unnamed file a hidden name, then move that over the target:
    // linkat cannot replace an existing file, rename can, atomically.
    for (int attempt = 0;; ++attempt) {
      std::string candidate = temp_name();
      if (::linkat(AT_FDCWD, proc_fd_path(fd_).c_str(), folder_fd_, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named_temp_ = std::move(candidate);
        break;
      }
      if (errno != EEXIST || attempt == 15) return errno_text();
    }
  }
  int rc = existing == Existing::replace
               ? ::renameat(folder_fd_, named_temp_.c_str(), folder_fd_, name_.c_str())
               : ::renameat2(folder_fd_, named_temp_.c_str(), folder_fd_, name_.c_str(), RENAME_NOREPLACE);
  if (rc != 0) return errno_text();
  committed_ = true;
  // Best effort: the rename has happened; a folder that cannot be flushed
  // (some network file systems) does not make the write a failure.
  ::fsync(folder_fd_);
  return std::nullopt;
}

std::optional<std::string> copy_file_replacing(const fs::path& source, const fs::path& target) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno_text();
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  struct stat st {};
  if (::fstat(in, &st) != 0) return errno_text();
  if (S_ISDIR(st.st_mode)) return os_error_text(EISDIR);

  if (auto refused = check_replaceable(target)) return refused;
  PendingReplacement out(target);
  if (auto failed = out.open()) return failed;

  bool plain_copy = false;
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out.fd(), nullptr, 1 << 30, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        plain_copy = true;
        break;
      }
      return errno_text();
    }
  }
  if (plain_copy) {
    // copy_file_range refuses some pairs of file systems before copying anything.
    if (::lseek(in, 0, SEEK_SET) < 0 || ::ftruncate(out.fd(), 0) != 0 || ::lseek(out.fd(), 0, SEEK_SET) < 0) {
      return errno_text();
    }
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(in, buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno_text();
      }
      for (ssize_t done = 0; done < n;) {
        ssize_t w = ::write(out.fd(), buf + done, static_cast<size_t>(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          return errno_text();
        }
        done += w;
      }
    }
  }
  return out.commit();
}

}  // namespace tessarine::platform
