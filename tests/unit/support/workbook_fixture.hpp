#pragma once
// Shared by the workbook command tests: a throw-away home for the data and
// desktop folders, JSON input the way the dispatcher hands it over, and the
// workbook read back by an independent reader (openpyxl).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <simdjson.h>
#include <nlohmann/json.hpp>
#include "main/commands/json_reading.hpp"

namespace tessarine::testing {

namespace fs = std::filesystem;

// Sets (or, with nullopt, removes) one environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tessarine-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // Read-only files left by a test must not keep the folder alive.
    for (auto& e : fs::recursive_directory_iterator(path_, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A document parsed as the dispatcher parses the arguments.
// `data` as the member "data" of an arguments document, read On-Demand after
// the same whole-document check the dispatcher makes.
struct Json {
  explicit Json(const std::string& data) : text("{\"data\":" + data + "}") {
    if (auto error = parser.iterate(text).get(args))
      throw std::runtime_error(std::string("bad test JSON: ") + simdjson::error_message(error));
    if (!tessarine::commands::accepts_object(args, places)) throw std::runtime_error("bad test JSON: " + data);
  }
  simdjson::padded_string text;
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document args;
  tessarine::commands::MemberPlaces places;
};

inline std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// {"sheets": [...], "rows": [[...]], "non_text": [...]} from read_xlsx.py.
inline nlohmann::json read_workbook(const fs::path& workbook) {
  std::string command = std::string("/usr/bin/python3 '") + TESSARINE_SOURCE_DIR + "/tests/workbook/read_xlsx.py' '" +
                        workbook.string() + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) throw std::runtime_error("popen failed");
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
  auto parsed = nlohmann::json::parse(out, nullptr, false);
  if (parsed.is_discarded()) throw std::runtime_error("reader failed: " + out);
  return parsed;
}

// Files directly inside `folder`, names only, sorted.
inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tessarine::testing
