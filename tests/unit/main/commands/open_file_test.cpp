// open_file with an xdg-open first on PATH that records what it was started
// with.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "main/commands/open_file.hpp"
#include "support/workbook_fixture.hpp"

namespace tessarine::commands {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

// Writes its argument count, each argument, and whether it inherited the
// descriptor named by LEAK_FD, one per line, then moves the file into place.
constexpr const char* kRecorder = R"(#!/bin/sh
out="$(dirname "$0")/../argv.txt"
{
  echo "$#"
  for a in "$@"; do printf '%s\n' "$a"; done
  if [ -e "/proc/self/fd/$LEAK_FD" ]; then echo inherited; else echo clean; fi
} > "$out.part"
mv "$out.part" "$out"
)";

// Each test gets a fresh temporary folder whose bin holds a script named xdg-open, found first on
// PATH, plus an open descriptor that the started opener is checked not to have inherited.
class OpenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(opener(), kRecorder);
    // owner_all gives the owner read, write and execute, which is what the exec search needs to
    // run the script.
    fs::permissions(opener(), fs::perms::owner_all);
    // A descriptor the opener must not inherit.
    leak_fd_ = ::open("/dev/null", O_RDONLY);
    // The descriptor number is only known once open has returned, so the variable is set here and
    // not as a member initializer; the recorder reads LEAK_FD to look for /proc/self/fd/<n>.
    leak_env_.emplace("LEAK_FD", std::to_string(leak_fd_));
  }
  // The descriptor is closed only after the test body, so it stays open through every open_file
  // call.
  void TearDown() override { ::close(leak_fd_); }

  fs::path opener() const { return bin() / "xdg-open"; }
  // Creates the folder on each call, so opener() can be used before anything else has made it;
  // create_directories does nothing when the folder exists.
  fs::path bin() const {
    fs::create_directories(temp_.path() / "bin");
    return temp_.path() / "bin";
  }
  // Puts dir ahead of the inherited search path so xdg-open resolves to the recorder; with PATH
  // unset, /usr/bin:/bin follows dir so the script's dirname and mv are still found.
  static std::string path_with(const fs::path& dir) {
    const char* path = std::getenv("PATH");
    return dir.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  }
  fs::path record() const { return temp_.path() / "argv.txt"; }

  // The recorder's lines, once it has run (the command does not wait for it).
  std::vector<std::string> recorded() {
    // Polls every 10 ms for up to 1000 rounds, about ten seconds. The recorder writes
    // argv.txt.part and then renames it, so argv.txt exists only once it is complete, and reading
    // right after the loop sees every line. If it never appears, the loop ends and the read goes
    // ahead regardless.
    for (int i = 0; i < 1000 && !fs::exists(record()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> lines;
    std::istringstream in(testing::file_bytes(record()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempFolder temp_;
  // Declared after temp_ so the folder exists when path_with(bin()) runs; members initialize in
  // declaration order.
  ScopedEnv opener_env_{"PATH", path_with(bin())};
  // Optional because the value of LEAK_FD is only known in SetUp.
  std::optional<ScopedEnv> leak_env_;
  int leak_fd_ = -1;
};

// Whether, once the opener has ended, no child of ours stays a zombie
// (waits a while for whoever reaps it; nothing here reaps it for them).
bool no_zombie_children() {
  // Up to 500 scans 10 ms apart, about five seconds, because whoever reaps the opener may do so a
  // little after open_file returns.
  for (int attempt = 0; attempt < 500; ++attempt) {
    bool zombie = false;
    std::error_code ec;
    for (auto& e : fs::directory_iterator("/proc", ec)) {
      std::ifstream stat(e.path() / "stat");
      std::string line;
      // Entries of /proc that are not processes have no readable stat and are skipped.
      if (!std::getline(stat, line)) continue;
      // "PID (COMM) STATE PPID ...": COMM may hold blanks, so read after ")".
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      char state = 0;
      long ppid = 0;
      rest >> state >> ppid;
      if (ppid == ::getpid() && state == 'Z') zombie = true;
    }
    if (!zombie) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct PathCase {
  const char* label;
  std::string path;
  bool create;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.label; }

class OpenFilePaths : public OpenFileTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(OpenFilePaths, StartsTheOpenerWithThePathAsItsOneArgument) {
  fs::path path =
      GetParam().path.empty() || GetParam().path[0] != '/' ? temp_.path() / GetParam().path : fs::path(GetParam().path);
  // Only some cases create the file, because the opener is started whether or not the path exists;
  // Blanks even names a folder that was never made.
  if (GetParam().create) testing::write_file(path, "%PDF-1.4\n");
  auto r = open_file(path.string());
  ASSERT_TRUE(r.is_value()) << r.error_text();
  EXPECT_TRUE(r.json().is_null());
  // Three lines are expected: an argument count of exactly one, then the path byte for byte with
  // its blanks, shell characters and UTF-8 intact, then "clean", meaning the descriptor from SetUp
  // was not passed on.
  EXPECT_EQ(recorded(), (std::vector<std::string>{"1", path.string(), "clean"}));
  EXPECT_TRUE(no_zombie_children());
}

INSTANTIATE_TEST_SUITE_P(Table, OpenFilePaths,
                         ::testing::Values(PathCase{"ExistingPdf", "invoice.pdf", true},
                                           PathCase{"MissingFile", "never-stored.pdf", false},
                                           PathCase{"Blanks", "Acme Invoices/march 2024 final.pdf", false},
                                           PathCase{"ShellCharacters", "a;b $(touch pwned) `x` & 'q' \"d\".json", true},
                                           PathCase{"NonAscii", "factur\xc3\xa9 \xe4\xb8\xad.pdf", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(OpenFileTest, ShellCharactersAreNotInterpreted) {
  auto r = open_file((temp_.path() / "x; touch pwned").string());
  ASSERT_TRUE(r.is_value());
  // Waits for the opener to finish, so any shell that had read the name would already have made
  // the file; the file is looked for both in the temporary folder and in the current directory.
  recorded();
  EXPECT_FALSE(fs::exists(temp_.path() / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

struct OpenerFailure {
  const char* label;
  std::function<void(const fs::path& xdg_open)> prepare;
  const char* text;
};
void PrintTo(const OpenerFailure& c, std::ostream* os) { *os << c.label; }

class OpenFileFailures : public OpenFileTest, public ::testing::WithParamInterface<OpenerFailure> {};

TEST_P(OpenFileFailures, AnswerTheOsText) {
  // Only the broken opener's folder is searched.
  fs::path broken_bin = temp_.path() / "broken";
  fs::create_directories(broken_bin);
  // NotOnPath leaves the folder empty, which gives ENOENT; the other cases write a file that exec
  // refuses to run.
  GetParam().prepare(broken_bin / "xdg-open");
  // PATH now holds only broken_bin, so no xdg-open elsewhere on the system can be found instead.
  ScopedEnv broken("PATH", broken_bin.string());
  auto r = open_file("/tmp/whatever.pdf");
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error_text(), GetParam().text);
  EXPECT_TRUE(no_zombie_children());
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenFileFailures,
    ::testing::Values(OpenerFailure{"NotOnPath", [](const fs::path&) {}, "No such file or directory (os error 2)"},
                      OpenerFailure{"NotExecutable",
                                    [](const fs::path& x) {
                                      testing::write_file(x, "not a program");
                                      // Readable and writable but not executable, so exec fails
                                      // with EACCES.
                                      fs::permissions(x, fs::perms::owner_read | fs::perms::owner_write);
                                    },
                                    "Permission denied (os error 13)"},
                      OpenerFailure{"NotAProgram",
                                    [](const fs::path& x) {
                                      // The explicit length 10 keeps only the first ten bytes of
                                      // the literal. The file is marked executable below, so exec
                                      // gets past the permission check and fails with ENOEXEC
                                      // instead.
                                      testing::write_file(x, std::string("\x7f"
                                                                         "ELF\x01garbage",
                                                                         10));
                                      fs::permissions(x, fs::perms::owner_all);
                                    },
                                    "Exec format error (os error 8)"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(OpenFileTest, PathWithNulIsRefused) {
  // Length 15 keeps the zero byte and the ".exe" after it; exec takes C strings, so such a path
  // cannot be passed on, and the call answers with EINVAL's text.
  auto r = open_file(std::string("/tmp/a.pdf\0.exe", 15));
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error_text(), "Invalid argument (os error 22)");
}

}  // namespace
}  // namespace tessarine::commands
