#include "shell/plugins/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <random>
#include <vector>

#include "platform/os_error.hpp"
#include "shell/plugins/args.hpp"
#include "shell/scope_glob.hpp"

namespace tessarine::shell::plugins {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

// A failure with the text the page sees.
using FsError = CommandFailure;

FsError os_failure(std::string_view what, std::string_view path, int err) {
  return FsError{std::string(what) + " " + std::string(path) + ": " + platform::os_error_text(err)};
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

std::string random_suffix() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s(12, '0');
  auto bits = rng();
  for (auto& c : s) {
    c = kHex[bits & 0xF];
    bits >>= 4;
  }
  return s;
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

// Reads a whole regular file. Returns 0 or the errno of the failure.
int read_whole_file(const stdfs::path& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return err;
  }
  out.clear();
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  std::array<char, 65536> buf;
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    out.append(buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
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
  return static_cast<mode_t>(v->get<int64_t>());
}

// Writes `data` to `target` so that a reader sees either the old file whole or
// the new one whole: the bytes go to a fresh file beside the target, are
// flushed, and the file is renamed over the target. Returns 0 or an errno.
int replace_file(const stdfs::path& target, std::string_view data, const WriteOptions& o) {
  struct stat st {};
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return errno;
  if (exists && S_ISDIR(st.st_mode)) return EISDIR;
  if (exists && o.create_new) return EEXIST;
  if (!exists && !o.create && !o.create_new) return ENOENT;

  const stdfs::path dir = target.parent_path();
  // Keep the temporary name within NAME_MAX however long the target's name is.
  std::string base = target.filename().string().substr(0, 200);
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16; ++attempt) {
    tmp = (dir / ("." + base + ".tessarine-" + random_suffix())).string();
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return errno;

  auto abandon = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  };
  if (o.append && exists) {
    std::string old;
    if (int err = read_whole_file(target, old)) return abandon(err);
    if (!write_all(fd, old)) return abandon(errno);
  }
  if (!write_all(fd, data)) return abandon(errno);
  if (o.mode) {
    if (::fchmod(fd, *o.mode) != 0) return abandon(errno);
  } else if (exists) {
    if (::fchmod(fd, st.st_mode & 07777) != 0) return abandon(errno);
  }
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    fd = -1;
    return abandon(errno);
  }
  fd = -1;
  int rc = o.create_new ? ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE)
                        : ::rename(tmp.c_str(), target.c_str());
  if (rc != 0) return abandon(errno);
  // The rename itself must survive a crash too.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return 0;
}

// mkdir -p with the given mode for every folder it creates.
int make_directories(const stdfs::path& path, mode_t mode) {
  std::string prefix;
  auto parts = split_components(path.string());
  for (size_t i = 0; i < parts.size(); ++i) {
    prefix += '/';
    prefix += parts[i];
    if (::mkdir(prefix.c_str(), mode) == 0) continue;
    if (errno != EEXIST) return errno;
    struct stat st {};
    if (::stat(prefix.c_str(), &st) != 0) return errno;
    // A file in the way: "File exists" for the folder asked for, "Not a
    // directory" for one of its parents.
    if (!S_ISDIR(st.st_mode)) return i + 1 == parts.size() ? EEXIST : ENOTDIR;
  }
  return 0;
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

std::optional<std::string> percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

FsPlugin::FsPlugin(DataFolder data_folder) : data_folder_(std::move(data_folder)) {}

bool FsPlugin::has_command(std::string_view command) const {
  return command == "mkdir" || command == "write_file" || command == "read_file" || command == "read_text_file" ||
         command == "remove" || command == "exists";
}

namespace {

class FsCall {
 public:
  FsCall(const PluginCall& call, std::optional<stdfs::path> data_folder) : call_(call), command_(call.command) {
    if (data_folder) {
      if (auto real = resolve_real_path(data_folder->string())) real_data_folder_ = *real;
    }
  }

  InvokeResult run() {
    if (command_ == "mkdir") return mkdir();
    if (command_ == "write_file") return write_file();
    if (command_ == "read_file" || command_ == "read_text_file") return read_file();
    if (command_ == "remove") return remove();
    if (command_ == "exists") return exists();
    return InvokeResult::error("Command " + command_ + " not found");
  }

 private:
  // The real path behind `path`, or FsError "forbidden path: PATH" when it
  // is not inside the scope. The page's spelling is what the text repeats.
  stdfs::path checked(const std::string& path, bool keep_last = false) const {
    auto real = resolve_real_path(path, keep_last);
    // An unknown data folder leaves real_data_folder_ empty, which matches nothing.
    if (!real || !scope_allows(call_.global_scope, "path", real->string(), GlobKind::path, real_data_folder_)) {
      throw FsError{std::string(kForbiddenPath) + path};
    }
    return *real;
  }

  InvokeResult mkdir() {
    auto path = required_string(call_.args, command_, "path");
    auto options = optional_object(call_.args, command_, "options");
    bool recursive = optional_bool(options, command_, "recursive", false);
    mode_t mode = optional_mode(options, command_).value_or(0777);
    auto real = checked(path);
    int err = recursive ? make_directories(real, mode) : (::mkdir(real.c_str(), mode) == 0 ? 0 : errno);
    if (err != 0) throw os_failure("failed to create directory", path, err);
    return InvokeResult::value(nullptr);
  }

  InvokeResult write_file() {
    std::string path;
    json options;
    std::string json_data;
    const std::string* data = &json_data;
    if (call_.raw) {
      // The page sends the bytes as the body; the path, URI-encoded, and the
      // options, as JSON, travel in headers.
      auto it = call_.headers.find("path");
      if (it == call_.headers.end()) throw arg_error(command_, "path", "the request has no path header");
      auto decoded = percent_decode(it->second);
      if (!decoded) throw arg_error(command_, "path", "the path header is not valid percent-encoding");
      path = std::move(*decoded);
      options = json::object();
      if (auto o = call_.headers.find("options"); o != call_.headers.end() && !o->second.empty()) {
        json parsed = json::parse(o->second, nullptr, false);
        if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_null())) {
          throw arg_error(command_, "options", "the options header is not a JSON object");
        }
        if (parsed.is_object()) options = std::move(parsed);
      }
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
    WriteOptions wo;
    wo.append = optional_bool(options, command_, "append", false);
    wo.create = optional_bool(options, command_, "create", true);
    wo.create_new = optional_bool(options, command_, "createNew", false);
    wo.mode = optional_mode(options, command_);
    auto real = checked(path);
    if (int err = replace_file(real, *data, wo)) throw os_failure("failed to write file", path, err);
    return InvokeResult::value(nullptr);
  }

  InvokeResult read_file() {
    auto path = required_string(call_.args, command_, "path");
    auto real = checked(path);
    std::string bytes;
    if (int err = read_whole_file(real, bytes)) throw os_failure("failed to read file", path, err);
    return InvokeResult::bytes(std::move(bytes));
  }

  InvokeResult remove() {
    auto path = required_string(call_.args, command_, "path");
    auto options = optional_object(call_.args, command_, "options");
    bool recursive = optional_bool(options, command_, "recursive", false);
    // A link is removed itself, never what it points at.
    auto real = checked(path, /*keep_last=*/true);
    struct stat st {};
    if (::lstat(real.c_str(), &st) != 0) throw os_failure("failed to remove", path, errno);
    if (S_ISDIR(st.st_mode)) {
      if (recursive) {
        // remove_all does not follow links inside the tree either.
        std::error_code ec;
        stdfs::remove_all(real, ec);
        if (ec) throw os_failure("failed to remove", path, ec.value());
      } else if (::rmdir(real.c_str()) != 0) {
        throw os_failure("failed to remove", path, errno);
      }
    } else if (::unlink(real.c_str()) != 0) {
      throw os_failure("failed to remove", path, errno);
    }
    return InvokeResult::value(nullptr);
  }

  InvokeResult exists() {
    auto path = required_string(call_.args, command_, "path");
    auto real = checked(path);
    struct stat st {};
    if (::stat(real.c_str(), &st) == 0) return InvokeResult::value(true);
    if (errno == ENOENT || errno == ENOTDIR) return InvokeResult::value(false);
    throw os_failure("failed to check", path, errno);
  }

  const PluginCall& call_;
  const std::string& command_;
  stdfs::path real_data_folder_;
};

}  // namespace

InvokeResult FsPlugin::invoke(const PluginCall& call) {
  return run_guarded("fs", call, [&] { return FsCall(call, data_folder_ ? data_folder_() : std::nullopt).run(); });
}

}  // namespace tessarine::shell::plugins
