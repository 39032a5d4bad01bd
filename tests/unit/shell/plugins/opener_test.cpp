/*
 * Tests the opener plugin's open_url command and the platform spawn_detached helper. SetUp puts a
 * shell script named xdg-open first on PATH, and that script writes the arguments it receives to a
 * file under the temporary root. An allowed URL must reach the script as one unchanged argument
 * and the call must answer null. A refused URL must answer a fixed error text and leave no record
 * file. The spawn_detached tests start a script that reports its pid, session, an inherited
 * descriptor and its stdout target, then check that the child is reaped.
 */
#include "shell/plugins/opener.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process.hpp"
#include "support/plugin_test_support.hpp"

namespace tessarine::shell::plugins {
namespace {

using nlohmann::json;
using test::describe;
using test::json_call;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Waits for a file that a started program writes when it is done. Waiting is
// not what is tested; the deadline only keeps a broken run from hanging.
bool wait_for(const std::function<bool()>& ready) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Polls every 10 ms. The predicate is checked once more after the deadline has passed before
    // false is returned, so a file that appears during the last sleep still counts.
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Cuts at each NUL and keeps only pieces that end in one, so text after the last NUL is dropped.
// The recorder ends every argument with a NUL, so "a\0b\0" gives {"a", "b"} and an empty recording
// gives an empty vector.
std::vector<std::string> split_nul(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\0') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

class OpenerPluginTest : public test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    stdfs::create_directories(root_ / "bin");
    // The recorder is named xdg-open and lives in root_/bin, so the plugin finds it by PATH lookup
    // instead of any real opener.
    recorder_ = root_ / "bin" / "xdg-open";
    // Records its arguments NUL-separated, then renames the record into place
    // so the test never reads half of it.
    write(recorder_,
          "#!/bin/sh\n"
          "out=\"$(dirname \"$0\")/../argv\"\n"
          "printf '%s\\0' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    // owner_all gives the owner execute permission, which the script needs to be started.
    stdfs::permissions(recorder_, stdfs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // root_/bin goes first so it shadows any other xdg-open. When PATH is unset, /usr/bin:/bin
    // still lets the script find dirname and mv.
    env_.set("PATH", (root_ / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  }

  // Every open_url call carries the opener scope, so only the URL itself decides whether the
  // script runs.
  InvokeResult open(json args) { return opener_.invoke(json_call("open_url", std::move(args), &scope_)); }

  std::vector<std::string> recorded_argv() {
    auto file = root_ / "argv";
    // On timeout a one-element sentinel is returned, so the failing EXPECT_EQ shows why instead of
    // comparing against an empty list.
    if (!wait_for([&] { return stdfs::exists(file); })) return {"(the opener never ran)"};
    return split_nul(read(file));
  }

  stdfs::path recorder_;
  // The scope passed with each open_url call. The URL table's allowed flags are what this scope
  // must accept or refuse.
  Scope scope_ = test::opener_scope();
  OpenerPlugin opener_;
};

struct UrlCase {
  const char* name;
  std::string url;
  bool allowed;
};

// Prints the URL as a JSON string, so cases holding a newline or a NUL byte show escaped in test
// names and messages.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << json(c.url).dump(); }

class OpenerScope : public OpenerPluginTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(OpenerScope, OpensOnlyUrlsInsideTheScope) {
  const auto& c = GetParam();
  auto r = open({{"url", c.url}});
  if (c.allowed) {
    EXPECT_EQ(describe(r), "value: null");
    // The URL reaches the program as one argument, exactly as given.
    EXPECT_EQ(recorded_argv(), std::vector<std::string>{c.url});
  } else {
    EXPECT_EQ(describe(r), "error: Not allowed to open url " + c.url);
    // A refused URL must be turned away before any process starts, so no record file may appear.
    EXPECT_FALSE(stdfs::exists(root_ / "argv"));
  }
}

using namespace std::string_literals;

// The lambda names each case by its name field. Allowed cases cover http, https, mailto and tel,
// including spaces and shell metacharacters that must arrive unchanged, and a dash-led host behind
// a scheme. file, javascript, ftp, scheme-less, option-like, empty, line-break and NUL-holding
// URLs are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenerScope,
    ::testing::Values(UrlCase{"Https", "https://example.com/download?x=1&y=2#top", true},
                      UrlCase{"Http", "http://127.0.0.1:8787/", true},
                      UrlCase{"Mailto", "mailto:support@example.com?subject=Hello%20there", true},
                      UrlCase{"Tel", "tel:+91 80 4718 2210", true},
                      UrlCase{"ShellCharacters", "https://example.com/?q=a b;$(touch pwned)`id`'\"|&>x", true},
                      UrlCase{"LeadingDashAfterScheme", "https://--help", true},
                      UrlCase{"FileUrl", "file:///etc/passwd", false},
                      UrlCase{"JavaScript", "javascript:alert(1)", false},
                      UrlCase{"Ftp", "ftp://example.com/", false},
                      UrlCase{"SchemeLess", "example.com", false},
                      UrlCase{"OptionLike", "--version", false},
                      UrlCase{"Empty", "", false},
                      UrlCase{"LineBreak", "https://example.com/\nrm -rf /", false},
                      UrlCase{"Nul", "https://example.com/\0x"s, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Asking for a named program is refused either way. A URL outside the scope gets the plain refusal
// text, while an in-scope URL gets the extra reason that named programs are not supported.
TEST_F(OpenerPluginTest, NamingAProgramIsRefused) {
  EXPECT_EQ(describe(open({{"url", "file:///etc/passwd"}, {"with", "firefox"}})),
            "error: Not allowed to open url file:///etc/passwd with firefox");
  EXPECT_EQ(describe(open({{"url", "https://example.com"}, {"with", "/bin/sh"}})),
            "error: Not allowed to open url https://example.com with /bin/sh: "
            "opening with a named program is not supported");
  EXPECT_FALSE(stdfs::exists(root_ / "argv"));
}

TEST_F(OpenerPluginTest, AMissingOpenerProgramIsReported) {
  // PATH names a folder that does not exist, so starting xdg-open fails and the OS error text is
  // passed through in the answer.
  env_.set("PATH", (root_ / "empty").string());
  EXPECT_EQ(describe(open({{"url", "https://example.com"}})),
            "error: failed to start xdg-open: No such file or directory (os error 2)");
}

TEST_F(OpenerPluginTest, WithoutAScopeNothingOpens) {
  // With a null scope even an https URL is refused, although the opener scope allows such URLs.
  EXPECT_EQ(describe(opener_.invoke(json_call("open_url", {{"url", "https://example.com"}}, nullptr))),
            "error: Not allowed to open url https://example.com");
  // A non-string url fails argument parsing with the shared invalid-args text before any scope
  // check.
  EXPECT_EQ(describe(open({{"url", 5}})), "error: invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string");
}

TEST_F(OpenerPluginTest, KnowsOnlyOpenUrl) {
  // Only open_url is registered. The other two command names are reported as unknown.
  EXPECT_TRUE(opener_.has_command("open_url"));
  EXPECT_FALSE(opener_.has_command("open_path"));
  EXPECT_FALSE(opener_.has_command("reveal_item_in_dir"));
}

// ---------------------------------------------------------------- spawn_detached

class SpawnDetached : public test::TempHomeTest {};

TEST_F(SpawnDetached, TheChildRunsAloneAndIsReaped) {
  auto script = root_ / "report.sh";
  // The script writes its pid, field 6 of /proc/$$/stat (the session id), whether the descriptor
  // number given as $1 is open in it, and where its stdout points. It then renames the report into
  // place.
  write(script,
        "#!/bin/sh\n"
        "dir=$(dirname \"$0\")\n"
        "out=$(readlink /proc/$$/fd/1)\n"
        "{ echo $$; cut -d' ' -f6 /proc/$$/stat;"
        "  if [ -e /proc/$$/fd/$1 ]; then echo open; else echo closed; fi;"
        "  echo \"$out\"; } > \"$dir/report.tmp\"\n"
        "mv \"$dir/report.tmp\" \"$dir/report\"\n");
  stdfs::permissions(script, stdfs::perms::owner_all);
  // A descriptor without close-on-exec, as a careless library might leave one.
  int leaky = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(leaky, 0);
  // The parent closes leaky only after the spawn, so the descriptor is open when the child is
  // created. Seeing it closed in the child shows that spawn_detached closes inherited descriptors
  // itself.
  auto err = platform::spawn_detached({script.string(), std::to_string(leaky)});
  ::close(leaky);
  // The streamed *err is evaluated only when the assertion fails, that is when err holds a
  // message.
  ASSERT_EQ(err, std::nullopt) << *err;
  ASSERT_TRUE(wait_for([&] { return stdfs::exists(root_ / "report"); }));
  std::istringstream report(read(root_ / "report"));
  std::string pid, session, fd_state, stdout_target;
  report >> pid >> session >> fd_state >> stdout_target;
  // The session id equals the pid only for a session leader.
  EXPECT_EQ(session, pid) << "the child leads a session of its own";
  EXPECT_EQ(fd_state, "closed");
  // Reading the link of fd 1 shows the child's stdout goes to /dev/null, not to the test's output.
  EXPECT_EQ(stdout_target, "/dev/null");
  // A child nobody waits for stays a zombie, and /proc keeps its entry.
  EXPECT_TRUE(wait_for([&] { return !stdfs::exists("/proc/" + pid); })) << "the child was not reaped";
}

TEST_F(SpawnDetached, RefusesWhatCannotBeStarted) {
  // Refusals come back as error strings. These cases are an empty argv, an argument with an
  // embedded NUL (a C argv cannot carry one), and a program that is not found, which yields the
  // same errno form as the opener's start failure.
  EXPECT_EQ(platform::spawn_detached({}), "no program to start");
  EXPECT_EQ(platform::spawn_detached({"sh", "a\0b"s}), "an argument holds a NUL byte");
  EXPECT_EQ(platform::spawn_detached({"tessarine-no-such-program"}), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tessarine::shell::plugins
