#pragma once
// Replacing a user's file without ever leaving it half written. Windows
// programs write their files in place; we write a new file beside the old one
// and move it over the old one only once it is complete and on disk, so a
// refused, failed or killed write leaves the previous file whole.

#include <filesystem>
#include <optional>
#include <string>

namespace tessarine::platform {

// Refuses what Windows refuses to overwrite: a file that another process holds
// locked (an fcntl lock, as LibreOffice takes on the files it edits, or an
// flock) or that
// has no write permission at all, the nearest thing to the read-only
// attribute (honoured even for root). A missing target is fine. Answers the
// failure in the "MESSAGE (os error N)" form, or nothing.
std::optional<std::string> check_replaceable(const std::filesystem::path& target);

// A new file that takes the place of `target` only on commit(). Where the
// file system allows, the file has no name until then, so a crash leaves
// nothing behind; elsewhere it is a hidden temporary beside the target,
// removed when the object is destroyed without a commit.
//
// Everything happens relative to one open descriptor of the target's folder,
// so a folder renamed or replaced by a link meanwhile cannot send the file
// elsewhere: the caller that resolved the folder safely (the fs plugin,
// beneath the scope's root) hands that descriptor in.
class PendingReplacement {
 public:
  // How commit() treats a file that already has the target's name.
  enum class Existing { replace, refuse };

  // The target by path: its folder is opened by open().
  explicit PendingReplacement(std::filesystem::path target);
  // The target as `name` (one component) inside the folder open as
  // `folder_fd` (a directory opened for reading); the descriptor is
  // duplicated, the caller keeps its own.
  PendingReplacement(int folder_fd, std::string name);
  ~PendingReplacement();
  PendingReplacement(const PendingReplacement&) = delete;
  PendingReplacement& operator=(const PendingReplacement&) = delete;

  // Creates the file in the target's folder with mode 0666 less the umask.
  // Answers the os error text.
  std::optional<std::string> open();
  // Open for reading and writing once open() succeeded.
  int fd() const { return fd_; }
  // A path through which another library can open the same file for writing
  // (it truncates it; the data still lands in this file).
  std::string writer_path() const;
  // Flushes the file to disk, moves it over the target (or, with
  // Existing::refuse, fails with "File exists" when the target is there) and
  // flushes the folder. Answers the os error text; on failure the target is
  // unchanged.
  std::optional<std::string> commit(Existing existing = Existing::replace);

 private:
  std::filesystem::path target_;  // empty when built from a folder descriptor
  std::string name_;
  int folder_fd_ = -1;
  std::string named_temp_;  // empty while the file has no name
  int fd_ = -1;
  bool committed_ = false;
};

// Copies `source` byte for byte over `target` through a PendingReplacement.
// A missing source fails with "... (os error 2)" and creates nothing.
std::optional<std::string> copy_file_replacing(const std::filesystem::path& source,
                                               const std::filesystem::path& target);

}  // namespace tessarine::platform
