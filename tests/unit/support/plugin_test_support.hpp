#pragma once
// A fresh temporary home for plugin tests: XDG_DATA_HOME and HOME point into
// it for the test's life, so the data folder is
// ROOT/data/com.halvene.tessarine. ROOT/outside holds a file that no plugin
// call may ever reach.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/known_folders.hpp"
#include "shell/plugin.hpp"

namespace tessarine::test {

namespace stdfs = std::filesystem;

class ScopedEnv {
 public:
  void set(const char* name, const std::string& value) {
    remember(name);
    ::setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    remember(name);
    ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        ::setenv(name.c_str(), old->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  void remember(const char* name) {
    if (saved_.count(name) != 0) return;
    const char* v = std::getenv(name);
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

class TempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (stdfs::temp_directory_path() / "tessarine-plugins-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = stdfs::canonical(tmpl);
    stdfs::create_directories(root_ / "home");
    stdfs::create_directories(root_ / "outside");
    write(root_ / "outside" / "secret.txt", "outside data");
    env_.set("XDG_DATA_HOME", (root_ / "data").string());
    env_.set("HOME", (root_ / "home").string());
    data_ = *platform::app_data_folder();
  }
  void TearDown() override {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }

  // Everything below ROOT/outside as "relative path=content" lines, to prove
  // that a refused call changed nothing there.
  std::string outside_listing() const {
    std::ostringstream out;
    for (const auto& e : stdfs::recursive_directory_iterator(root_ / "outside")) {
      out << stdfs::relative(e.path(), root_ / "outside").string();
      if (e.is_regular_file()) out << "=" << read(e.path());
      out << "\n";
    }
    return out.str();
  }

  static void write(const stdfs::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
  }
  static std::string read(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  stdfs::path root_;
  stdfs::path data_;
  ScopedEnv env_;
};

// The global scope the core hands to the fs plugin.
inline shell::Scope fs_scope() {
  shell::Scope s;
  for (int i = 0; i < 2; ++i) {
    s.allow.push_back({"path", "$APPDATA"});
    s.allow.push_back({"path", "$APPDATA/**"});
  }
  return s;
}

// The global scope the core hands to the opener plugin.
inline shell::Scope opener_scope() {
  shell::Scope s;
  for (const char* p : {"mailto:*", "tel:*", "http://*", "https://*"}) s.allow.push_back({"url", p});
  return s;
}

// One line that says what a call answered, so that failures read well and
// expectations can compare the whole answer.
inline std::string describe(const shell::InvokeResult& r) {
  if (r.is_error()) return "error: " + r.error_text();
  if (r.is_bytes()) return "bytes: " + r.byte_data();
  if (r.is_json_text()) return "value: " + r.json_text();
  return "value: " + r.json().dump();
}

inline shell::PluginCall json_call(std::string command, nlohmann::json args, const shell::Scope* scope = nullptr) {
  shell::PluginCall c;
  c.command = std::move(command);
  c.args = std::move(args);
  c.global_scope = scope;
  return c;
}

}  // namespace tessarine::test
