#include "platform/writer_scratch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/os_error.hpp"

namespace tessarine::platform {
namespace {

// The process's open descriptors, read from /proc/self/fd.
std::vector<int> open_descriptors() {
  std::vector<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && fd != own) fds.push_back(static_cast<int>(fd));
  }
  ::closedir(dir);
  return fds;
}

// Where the descriptor leads, as the kernel names it (a deleted file's name
// ends in " (deleted)").
std::string link_of(int fd) {
  std::string link(PATH_MAX, '\0');
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(proc.c_str(), link.data(), link.size());
  if (n <= 0) return {};
  link.resize(static_cast<size_t>(n));
  return link;
}

constexpr std::string_view kPrefix = ".writer-";

// Opens the folder and takes its lock (`how`: LOCK_EX, with LOCK_NB to not
// wait); -1 when either fails.
int lock_folder(const std::string& folder, int how) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, how) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Scratch folders that no live writer holds (a killed process's lock is
// gone with it); only empty ones go, which every abandoned one is.
void remove_abandoned(const std::filesystem::path& parent) {
  DIR* dir = ::opendir(parent.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::string_view(entry->d_name).rfind(kPrefix, 0) != 0) continue;
    std::string folder = (parent / entry->d_name).string();
    int fd = lock_folder(folder, LOCK_EX | LOCK_NB);
    if (fd < 0) continue;
    ::rmdir(folder.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace

WriterScratch::WriterScratch(const std::filesystem::path& parent) {
  remove_abandoned(parent);
  // A remover that looked at the new folder before it was locked may have
  // taken it away; then make another.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string tmpl = (parent / (std::string(kPrefix) + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      error_ = os_error_text(errno);
      return;
    }
    int fd = lock_folder(tmpl, LOCK_EX);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      path_ = tmpl;
      lock_fd_ = fd;
      return;
    }
    if (fd >= 0) ::close(fd);
  }
  error_ = os_error_text(EEXIST);
}

WriterScratch::~WriterScratch() {
  if (!ok()) return;
  release();
  ::rmdir(path_.c_str());
  ::close(lock_fd_);
}

void WriterScratch::release(std::optional<int> keep) {
  struct stat kept {};
  bool match_kept = keep && ::fstat(*keep, &kept) == 0;
  const std::string inside = path_ + "/";
  for (int fd : open_descriptors()) {
    if (keep && fd == *keep) continue;
    bool ours = ok() && link_of(fd).rfind(inside, 0) == 0;
    struct stat st {};
    if (!ours && match_kept && ::fstat(fd, &st) == 0) ours = st.st_dev == kept.st_dev && st.st_ino == kept.st_ino;
    if (ours) ::close(fd);
  }
}

}  // namespace tessarine::platform
