#include "shell/plugins/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <fstream>
#include <utility>
#include <vector>

#include "platform/file_replace.hpp"
#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "shell/call_arguments.hpp"
#include "shell/plugins/args.hpp"
#include "shell/scope_glob.hpp"

namespace tessarine::shell::plugins {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

// A failure with the text the page sees.
CommandFailure os_failure(std::string_view what, std::string_view path, int err) {
  return CommandFailure{std::string(what) + " " + std::string(path) + ": " + platform::os_error_text(err)};
}

std::vector<std::string> split_components(std::string_view p) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < p.size()) {
    size_t slash = p.find('/', i);
    if (slash == std::string_view::npos) slash = p.size();
    if (slash > i) out.emplace_back(p.substr(i, slash - i));
    i = slash + 1;
  }
  return out;
}

std::string join_components(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string out;
  for (const auto& p : parts) {
    out += '/';
    out += p;
  }
  return out;
}

std::optional<std::string> read_link(const std::string& link) {
  std::array<char, PATH_MAX + 1> buf;
  ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n < 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
  return std::string(buf.data(), static_cast<size_t>(n));
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads the whole regular file open as `fd`. Returns 0 or the errno of the
// failure.
int read_whole_file(int fd, std::string& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  out.clear();
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  std::array<char, 65536> buf;
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    out.append(buf.data(), static_cast<size_t>(n));
  }
  return 0;
}

struct WriteOptions {
  bool append = false;
  bool create = true;
  bool create_new = false;
  std::optional<mode_t> mode;
};

std::optional<mode_t> optional_mode(const json& options, std::string_view command) {
  const auto* v = member(options, "mode");
  if (v == nullptr) return std::nullopt;
  if (!v->is_number_integer() || v->get<int64_t>() < 0 || v->get<int64_t>() > 07777) {
    throw wrong_type(command, "mode", *v, "a file mode (0 to 0o7777)");
  }
  // A file the page writes must never run with another user's rights or
  // keep others from deleting it.
  if (v->get<int64_t>() & (S_ISUID | S_ISGID | S_ISVTX)) throw CommandFailure{std::string(kInvalidMode)};
  return static_cast<mode_t>(v->get<int64_t>());
}

// The process's umask, read without changing it (umask(2) can only be read
// by setting it, which would race with other threads creating files).
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;  // kernels before 4.7 do not show it; the common default
}

std::atomic<BeneathResolution> g_resolution{BeneathResolution::automatic};

// openat(2) one component at a time, never following a link: what the
// kernel's RESOLVE_BENEATH does where openat2 is missing, stricter (a link
// inside the scope stops the walk too, with ELOOP). `rel` holds no "..".
int open_by_walk(int root, const std::string& rel, int flags, mode_t mode) {
  auto parts = split_components(rel);
  std::erase(parts, ".");
  if (parts.empty()) return ::openat(root, ".", flags | O_CLOEXEC, mode);
  int dir = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
  if (dir < 0) return -1;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "..") {
      ::close(dir);
      errno = EXDEV;
      return -1;
    }
    bool last = i + 1 == parts.size();
    int next = last ? ::openat(dir, parts[i].c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
                    : ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    ::close(dir);
    if (next < 0) {
      errno = err;
      return -1;
    }
    dir = next;
  }
  return dir;
}

// Opens `rel` (relative, below the root) beneath the open folder `root`:
// links are followed only while they stay beneath it, ".." never climbs out,
// and /proc's magic links are refused. A path that would leave fails with
// EXDEV (or ELOOP); the check and the use are one step, so a folder swapped
// for a link meanwhile cannot lead outside.
int open_beneath(int root, const std::string& rel, int flags, mode_t mode = 0) {
  static std::atomic<bool> kernel_has_openat2{true};
  if (g_resolution.load() == BeneathResolution::automatic && kernel_has_openat2.load()) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* path = rel.empty() ? "." : rel.c_str();
    for (int attempt = 0; attempt < 32; ++attempt) {
      long fd = ::syscall(SYS_openat2, root, path, &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      // EAGAIN: a rename elsewhere raced the walk; the kernel asks to retry.
      if (errno == EAGAIN || errno == EINTR) continue;
      if (errno != ENOSYS) return -1;
      kernel_has_openat2 = false;
      break;
    }
    if (kernel_has_openat2.load()) return -1;
  }
  return open_by_walk(root, rel, flags, mode);
}

// An owned descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Removes `name` inside `dir` and, for a folder, everything in it, through
// descriptors only: a folder swapped for a link meanwhile is removed as the
// link it now is, never followed. Returns 0 or an errno.
int remove_tree(int dir, const char* name) {
  int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR || errno == ELOOP) return ::unlinkat(dir, name, 0) == 0 ? 0 : errno;
    return errno;
  }
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    int err = errno;
    ::close(fd);
    return err;
  }
  int failure = 0;
  while (struct dirent* e = ::readdir(listing)) {
    std::string_view entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) failure = errno;
      continue;
    }
    int err = S_ISDIR(st.st_mode) ? remove_tree(fd, e->d_name) : (::unlinkat(fd, e->d_name, 0) == 0 ? 0 : errno);
    if (err != 0 && err != ENOENT) failure = err;
  }
  ::closedir(listing);
  if (failure != 0) return failure;
  return ::unlinkat(dir, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

std::optional<stdfs::path> resolve_real_path(std::string_view path, bool keep_last) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  auto parts = split_components(path);
  std::deque<std::string> pending(parts.begin(), parts.end());
  std::vector<std::string> resolved;
  int links_followed = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // `resolved` never holds a link, so its lexical parent is its real parent.
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(part));
    if (keep_last && pending.empty()) break;
    const std::string candidate = join_components(resolved);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) {
      // A component that does not exist cannot be a link; later ".." may still
      // climb back into existing folders, so keep walking.
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return std::nullopt;  // cannot tell whether it is a link
    }
    if (!S_ISLNK(st.st_mode)) continue;
    if (++links_followed > 40) return std::nullopt;  // as the kernel's ELOOP
    auto target = read_link(candidate);
    if (!target) return std::nullopt;
    resolved.pop_back();
    if (!target->empty() && target->front() == '/') resolved.clear();
    auto target_parts = split_components(*target);
    pending.insert(pending.begin(), target_parts.begin(), target_parts.end());
  }
  return stdfs::path(join_components(resolved));
}

std::optional<std::string> relative_beneath(const stdfs::path& real, const stdfs::path& root_path) {
  const std::string& root = root_path.native();
  const std::string& r = real.native();
  if (root.empty()) return std::nullopt;
  if (r == root) return std::string();
  if (r.size() <= root.size() || r.compare(0, root.size(), root) != 0 ||
      (root.back() != '/' && r[root.size()] != '/')) {
    return std::nullopt;
  }
  return r.substr(root.size() + (root.back() == '/' ? 0 : 1));
}

WriteFileHeaders read_write_file_headers(const Headers& headers) {
  constexpr std::string_view kCommand = "write_file";
  auto path = headers.find("path");
  if (path == headers.end()) throw arg_error(kCommand, "path", "the request has no path header");
  WriteFileHeaders out{path->second, json::object()};
  if (auto o = headers.find("options"); o != headers.end() && !o->second.empty()) {
    auto options = read_json_value(o->second);
    auto* value = std::get_if<json>(&options);
    if (value == nullptr || !(value->is_object() || value->is_null())) {
      throw arg_error(kCommand, "options", "the options header is not a JSON object");
    }
    if (value->is_object()) out.options = std::move(*value);
  }
  return out;
}

void set_beneath_resolution(BeneathResolution resolution) { g_resolution = resolution; }

namespace {

// A checked path: its real form (links resolved) and that form relative to
// the scope's root, where every operation resolves it again, beneath the root.
struct Target {
  stdfs::path real;
  std::string rel;  // "" for the root itself
  // The folder that holds it and its own name, for operations on the name.
  std::string parent_rel() const {
    auto slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
  }
  std::string name() const {
    auto slash = rel.rfind('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
  }
};

class FsCall {
 public:
  FsCall(const PluginCall& call, std::optional<stdfs::path> data_folder) : call_(call), command_(call.command) {
    if (data_folder) {
      if (auto real = resolve_real_path(data_folder->string())) real_data_folder_ = *real;
    }
  }

 private:
  CommandFailure forbidden(const std::string& path) const { return CommandFailure{std::string(kForbiddenPath) + path}; }

  // The real path behind `path` and where it lies beneath the root, or
  // CommandFailure "forbidden path: PATH" when it is not inside the scope. The
  // page's spelling is what the text repeats.
  Target checked(const std::string& path, bool keep_last = false) const {
    auto real = resolve_real_path(path, keep_last);
    // An unknown data folder leaves real_data_folder_ empty, which matches nothing.
    if (!real || !scope_allows(call_.global_scope, "path", real->string(), GlobKind::path, real_data_folder_)) {
      throw forbidden(path);
    }
    // Every scope entry names the data folder or what lies below it; the
    // root is where the operation is anchored.
    auto rel = relative_beneath(*real, real_data_folder_);
    if (!rel) throw forbidden(path);
    return {*real, std::move(*rel)};
  }

  // The scope's root, open; -1 with errno when it cannot be opened (as a
  // rule because the data folder does not exist yet).
  Fd open_root() const {
    return Fd(::open(real_data_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }

  // Opens `rel` beneath the root; an escape at this moment (a link swapped
  // in since the check) is the same refusal as one found by the check.
  Fd open_at(const Fd& root, const std::string& rel, int flags, const std::string& path, mode_t mode = 0) const {
    Fd fd(open_beneath(root.get(), rel, flags, mode));
    if (!fd.ok() && (errno == EXDEV || errno == ELOOP)) throw forbidden(path);
    return fd;
  }

  // The folder holding the target, open for reading, and the target's name
  // in it. For the root itself that is the root's own parent folder.
  std::pair<Fd, std::string> folder_of(const Target& t, const std::string& path, int& err) const {
    if (t.rel.empty()) {
      Fd parent(::open(real_data_folder_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      err = parent.ok() ? 0 : errno;
      return {std::move(parent), real_data_folder_.filename().string()};
    }
    Fd root = open_root();
    if (!root.ok()) {
      err = errno;
      return {Fd(), t.name()};
    }
    Fd folder = open_at(root, t.parent_rel(), O_RDONLY | O_DIRECTORY, path);
    err = folder.ok() ? 0 : errno;
    return {std::move(folder), t.name()};
  }

 public:
  // The commands, each a whole call.
  InvokeResult mkdir() {
    auto path = required_string(call_.args, command_, "path");
    auto options = optional_object(call_.args, command_, "options");
    bool recursive = optional_bool(options, command_, "recursive", false);
    // The kernel applies the umask to the folders it creates.
    mode_t mode = optional_mode(options, command_).value_or(0777);
    auto target = checked(path);
    int err = recursive ? make_directories(target, mode, path) : make_directory(target, mode, path);
    if (err != 0) throw os_failure("failed to create directory", path, err);
    return InvokeResult::value(nullptr);
  }

  int make_directory(const Target& t, mode_t mode, const std::string& path) const {
    int err = 0;
    auto [folder, name] = folder_of(t, path, err);
    if (err != 0) return err;
    return ::mkdirat(folder.get(), name.c_str(), mode) == 0 ? 0 : errno;
  }

  // mkdir -p: the data folder by its path (its parents are the user's, not
  // the page's), then each folder below it beneath the root.
  int make_directories(const Target& t, mode_t mode, const std::string& path) const {
    if (!real_data_folder_.empty()) {
      if (int err = platform::create_data_folder(real_data_folder_)) return err;
    }
    Fd root = open_root();
    if (!root.ok()) return errno;
    auto parts = split_components(t.rel);
    std::string prefix;
    for (size_t i = 0; i < parts.size(); ++i) {
      Fd folder = open_at(root, prefix, O_RDONLY | O_DIRECTORY, path);
      if (!folder.ok()) return errno;
      if (::mkdirat(folder.get(), parts[i].c_str(), mode) != 0 && errno != EEXIST) return errno;
      prefix += (prefix.empty() ? "" : "/") + parts[i];
      // A file in the way: "File exists" for the folder asked for, "Not a
      // directory" for one of its parents.
      Fd made = open_at(root, prefix, O_PATH | O_DIRECTORY, path);
      if (!made.ok()) return errno == ENOTDIR ? (i + 1 == parts.size() ? EEXIST : ENOTDIR) : errno;
    }
    return 0;
  }

  // The path and options of write_file: from the headers when the page sent
  // the bytes as the body, else from the JSON arguments.
  InvokeResult write_file() {
    std::string path;
    json options;
    std::string json_data;
    const std::string* data = &json_data;
    if (call_.raw) {
      WriteFileHeaders h = read_write_file_headers(call_.headers);
      path = std::move(h.path);
      options = std::move(h.options);
      data = &call_.raw_body;
    } else {
      path = required_string(call_.args, command_, "path");
      options = optional_object(call_.args, command_, "options");
      const auto* d = &required_member(call_.args, command_, "data");
      if (d->is_string()) {
        json_data = d->get<std::string>();
      } else if (d->is_array()) {
        for (const auto& b : *d) {
          if (!b.is_number_integer() || b.get<int64_t>() < 0 || b.get<int64_t>() > 255) {
            throw wrong_type(command_, "data", b, "a byte (0 to 255)");
          }
          json_data.push_back(static_cast<char>(b.get<int64_t>()));
        }
      } else {
        throw wrong_type(command_, "data", *d, "a sequence of bytes or a string");
      }
    }
    bool append = optional_bool(options, command_, "append", false);
    bool create = optional_bool(options, command_, "create", true);
    bool create_new = optional_bool(options, command_, "createNew", false);
    auto mode = optional_mode(options, command_);
    auto target = checked(path);
    if (target.rel.empty()) throw os_failure("failed to write file", path, EISDIR);

    int err = 0;
    auto [folder, name] = folder_of(target, path, err);
    if (err != 0) throw os_failure("failed to write file", path, err);
    struct stat st {};
    bool exists = ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) throw os_failure("failed to write file", path, errno);
    if (exists && S_ISDIR(st.st_mode)) throw os_failure("failed to write file", path, EISDIR);
    if (exists && create_new) throw os_failure("failed to write file", path, EEXIST);
    if (!exists && !create && !create_new) throw os_failure("failed to write file", path, ENOENT);

    // The new bytes go to an unnamed file in the same folder, which takes
    // the target's place whole or not at all.
    platform::PendingReplacement file(folder.get(), name);
    auto fail = [&](const std::string& text) { return CommandFailure{"failed to write file " + path + ": " + text}; };
    if (auto failed = file.open()) throw fail(*failed);
    if (append && exists) {
      Fd old(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      std::string bytes;
      if (!old.ok()) throw os_failure("failed to write file", path, errno);
      if (int e = read_whole_file(old.get(), bytes)) throw os_failure("failed to write file", path, e);
      if (!write_all(file.fd(), bytes)) throw os_failure("failed to write file", path, errno);
    }
    if (!write_all(file.fd(), *data)) throw os_failure("failed to write file", path, errno);
    // A new file has 0666 less the umask from its creation; a mode asked for
    // gets the umask too; a replaced file keeps its permissions.
    if (mode) {
      if (::fchmod(file.fd(), *mode & ~process_umask()) != 0) throw os_failure("failed to write file", path, errno);
    } else if (exists && S_ISREG(st.st_mode)) {
      if (::fchmod(file.fd(), st.st_mode & 0777) != 0) throw os_failure("failed to write file", path, errno);
    }
    using Existing = platform::PendingReplacement::Existing;
    if (auto failed = file.commit(create_new ? Existing::refuse : Existing::replace)) throw fail(*failed);
    return InvokeResult::value(nullptr);
  }

  InvokeResult read_file() {
    auto path = required_string(call_.args, command_, "path");
    auto target = checked(path);
    Fd root = open_root();
    if (!root.ok()) throw os_failure("failed to read file", path, errno);
    Fd file = open_at(root, target.rel, O_RDONLY, path);
    if (!file.ok()) throw os_failure("failed to read file", path, errno);
    std::string bytes;
    if (int err = read_whole_file(file.get(), bytes)) throw os_failure("failed to read file", path, err);
    return InvokeResult::bytes(std::move(bytes));
  }

  InvokeResult remove() {
    auto path = required_string(call_.args, command_, "path");
    auto options = optional_object(call_.args, command_, "options");
    bool recursive = optional_bool(options, command_, "recursive", false);
    // A link is removed itself, never what it points at.
    auto target = checked(path, /*keep_last=*/true);
    int err = 0;
    auto [folder, name] = folder_of(target, path, err);
    if (err != 0) throw os_failure("failed to remove", path, err);
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      throw os_failure("failed to remove", path, errno);
    }
    if (S_ISDIR(st.st_mode)) {
      err = recursive ? remove_tree(folder.get(), name.c_str())
                      : (::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno);
    } else {
      err = ::unlinkat(folder.get(), name.c_str(), 0) == 0 ? 0 : errno;
    }
    if (err != 0) throw os_failure("failed to remove", path, err);
    return InvokeResult::value(nullptr);
  }

  InvokeResult exists() {
    auto path = required_string(call_.args, command_, "path");
    auto target = checked(path);
    Fd root = open_root();
    Fd found = root.ok() ? open_at(root, target.rel, O_PATH, path) : Fd();
    if (found.ok()) return InvokeResult::value(true);
    if (errno == ENOENT || errno == ENOTDIR) return InvokeResult::value(false);
    throw os_failure("failed to check", path, errno);
  }

 private:
  const PluginCall& call_;
  const std::string& command_;
  stdfs::path real_data_folder_;
};

}  // namespace

FsPlugin::FsPlugin(DataFolder data_folder) : data_folder_(std::move(data_folder)) {
  // Each call is checked against the data folder as it stands at that call.
  auto on_call = [this](InvokeResult (FsCall::*operation)()) {
    return [this, operation](const PluginCall& call) {
      FsCall fs_call(call, data_folder_ ? data_folder_() : std::nullopt);
      return (fs_call.*operation)();
    };
  };
  set_commands({
      {"mkdir", on_call(&FsCall::mkdir)},
      {"write_file", on_call(&FsCall::write_file)},
      {"read_file", on_call(&FsCall::read_file)},
      {"read_text_file", on_call(&FsCall::read_file)},
      {"remove", on_call(&FsCall::remove)},
      {"exists", on_call(&FsCall::exists)},
  });
}

}  // namespace tessarine::shell::plugins
