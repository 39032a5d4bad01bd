#pragma once
// A folder of one write's own for the scratch files of a library that does
// not always give them back: libxlsxwriter makes its scratch files deleted at
// once (only their descriptors keep them), and when saving fails midway it
// returns without closing them, or the package it was writing. On a full disk
// that space would stay taken until the process ends, and the smaller write
// that follows would fail too.

#include <filesystem>
#include <optional>
#include <string>

namespace tessarine::platform {

class WriterScratch {
 public:
  // A new hidden folder inside `parent` (mode 0700). Check ok() before use.
  // The folder is locked while this object lives; one whose writer was
  // killed (always empty: the library deletes its files at once) is removed
  // by the next WriterScratch in the same parent.
  explicit WriterScratch(const std::filesystem::path& parent);
  // release(), then removes the folder.
  ~WriterScratch();
  WriterScratch(const WriterScratch&) = delete;
  WriterScratch& operator=(const WriterScratch&) = delete;

  // False when the folder could not be made; error() says why.
  bool ok() const { return !path_.empty(); }
  const std::string& error() const { return error_; }
  // The folder, for the library's scratch-file option.
  const std::string& path() const { return path_; }

  // Once the library is done with the write (its objects freed): closes every
  // descriptor of this process that still leads into the folder, and every
  // one but `keep` that leads to the same file as `keep` (the output the
  // library opened again by its /proc path), when `keep` is given. Both kinds
  // belong to this write alone, so nothing else loses a descriptor.
  void release(std::optional<int> keep = std::nullopt);

 private:
  std::string path_;
  std::string error_;
  int lock_fd_ = -1;  // the folder, flock'ed
};

}  // namespace tessarine::platform
