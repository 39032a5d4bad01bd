/*
 * Tests a plugin that runs mkdir, write_file, read_file, read_text_file, remove and exists only on
 * paths at or below the app data folder. FsPluginTest builds a temporary home whose data folder
 * holds a subfolder, a link leading outside, a dangling link pointing outside, a link that stays
 * inside, and a sibling folder whose name extends the data folder's name. Calls reach the plugin
 * in two ways: as JSON arguments with a scope, or as a raw write_file whose path and options
 * headers are decoded once by decode_header_value, as the page's requests are. Table-driven suites
 * check that escaping paths are refused and touch nothing, under both openat2 and the component
 * walk chosen through set_beneath_resolution. That setting outlives a test, so every fixture that
 * changes it sets it back to automatic in TearDown. Other tests pin the error texts, file modes
 * under a fixed umask, whole-file replacement, a write killed half way, and a folder swapped for a
 * link while calls run.
 */
#include "shell/plugins/fs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/plugin_test_support.hpp"
#include "shell/request_headers.hpp"

namespace tessarine::shell::plugins {
namespace {

using nlohmann::json;
using test::describe;
using test::json_call;
namespace stdfs = std::filesystem;
using namespace std::string_literals;

// encodeURIComponent, as the page's bridge writes the path header.
std::string uri_encode(std::string_view s) {
  // Upper-case hex digits, the same case encodeURIComponent writes.
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // The unreserved set stays as it stands: ASCII letters, digits and -_.!~*'(). Every other byte
    // becomes %XX, including '/' and each byte of a multibyte UTF-8 character, so "ä" (C3 A4)
    // becomes "%C3%A4".
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      // The high nibble comes first, then the low one; a space (0x20) gives '2' then '0', so
      // "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Shared fixture. root_, data_, env_, read, write and outside_listing come from TempHomeTest;
// every test here expects the outside folder to list as "secret.txt=outside data" when it ends.
class FsPluginTest : public test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    stdfs::create_directories(data_ / "sub");
    write(data_ / "sub" / "note.txt", "inside");
    // A link inside the data folder that leads to the outside folder, so a path through it escapes
    // without any "..".
    stdfs::create_directory_symlink(root_ / "outside", data_ / "link");
    // This link points at a file that does not exist, so a write that followed it would create a
    // new file outside.
    stdfs::create_symlink(root_ / "outside" / "new.txt", data_ / "dangling");
    // A link whose target stays inside; these links must be followed, not refused.
    stdfs::create_directory_symlink(data_ / "sub", data_ / "inner");
    // A sibling whose name starts with the data folder's name.
    evil_ = data_.string() + "-evil";
    // Catches a boundary check made by string prefix: ".../data-evil" begins with ".../data" but
    // lies outside it.
    stdfs::create_directories(evil_);
  }

  InvokeResult call(const std::string& command, json args) {
    // Without a scope every path is forbidden (see WithoutAScopeEveryPathIsForbidden), so each
    // JSON call carries the fixture's scope.
    return fs_.invoke(json_call(command, std::move(args), &scope_));
  }
  // write_file as the page sends it: bytes as the body, the path header
  // encoded, and decoded once by the front end.
  InvokeResult write_raw(const std::string& encoded_path, std::string body, const char* options = nullptr) {
    PluginCall c;
    c.command = "write_file";
    c.raw = true;
    c.raw_body = std::move(body);
    // The header is decoded exactly once, as the HTTP front end does. An encoded "%2e%2e"
    // therefore reaches the plugin as "..", and a doubly encoded "%252e" as "%2e".
    c.headers["path"] = decode_header_value(encoded_path);
    // With no options the header is left out altogether, which is not the same request as an empty
    // value.
    if (options) c.headers["options"] = decode_header_value(options);
    c.global_scope = &scope_;
    return fs_.invoke(c);
  }
  // Names are sorted so that comparisons do not depend on directory order. This is how tests check
  // that no temporary entry is left beside a file.
  std::vector<std::string> entries(const stdfs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // An absolute path under the data folder, as the page would send it.
  std::string p(const std::string& rel) { return (data_ / rel).string(); }

  Scope scope_ = test::fs_scope();
  // The data folder is supplied through a callback. ADataHomeReachedThroughALinkStillMatches
  // changes XDG_DATA_HOME after the plugin is built and still expects the new folder to be used.
  FsPlugin fs_{[] { return platform::app_data_folder(); }};
  std::string evil_;
};

// ---------------------------------------------------------------- refusals

struct AttackCase {
  const char* name;
  const char* command;
  std::string path;         // {D} is the data folder, {O} the outside folder
  // When set, the path is sent as a write_file header and decoded once before the plugin sees it.
  bool raw_header = false;  // sent as write_file's header, taken as already encoded
};

// gtest prints the parameter with this. The JSON dump escapes control characters, so a path with a
// NUL byte still prints readably.
void PrintTo(const AttackCase& c, std::ostream* os) { *os << c.command << " " << json(c.path).dump(); }

std::string expand(std::string s, const std::string& d, const std::string& o) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{D}", d}, {"{O}", o}}) {
    // Searches again from the start after each replacement, so every occurrence of the placeholder
    // is replaced.
    for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
  }
  return s;
}

class FsPathAttack : public FsPluginTest, public ::testing::WithParamInterface<AttackCase> {
 protected:
  void expect_refused() {
    const auto& c = GetParam();
    std::string path = expand(c.path, data_.string(), (root_ / "outside").string());
    // The error echoes the path as the plugin received it; for a header that is the decoded form,
    // not the encoded one.
    std::string shown = path;
    // Starts as a null value and is overwritten by one of the three branches below.
    InvokeResult r = InvokeResult::value(nullptr);
    if (c.raw_header) {
      shown = decode_header_value(path);
      r = write_raw(path, "pwned");
    } else if (std::string_view(c.command) == "write_file") {
      r = call(c.command, {{"path", path}, {"data", "pwned"}});
    } else {
      // Every other command gets recursive so that mkdir and remove would go as far as they could
      // if a path were let through.
      r = call(c.command, {{"path", path}, {"options", {{"recursive", true}}}});
    }
    // A refusal alone is not enough: the outside folder, the sibling folder and the file inside
    // must all be unchanged afterwards.
    EXPECT_EQ(describe(r), "error: forbidden path: " + shown);
    EXPECT_EQ(outside_listing(), "secret.txt=outside data\n");
    EXPECT_TRUE(entries(evil_).empty());
    EXPECT_EQ(read(data_ / "sub" / "note.txt"), "inside");
  }
};

TEST_P(FsPathAttack, IsRefusedAndTouchesNothing) { expect_refused(); }

// Each entry is a path that must be refused. NulByte uses the "s" literal so that the embedded NUL
// survives into the string; without it the path would end at "{D}/x". EncodedNulByteAsUnicode
// reaches NUL through the %u form. DanglingLinkEncodedWrite decodes to "//" followed by the rest
// of the data path. Empty, Relative and FileUrl are refused because they are not absolute paths.
const AttackCase kAttacks[] = {
        AttackCase{"DotDot", "mkdir", "{D}/../../outside/made"},
        AttackCase{"DotDotInsideFolders", "mkdir", "{D}/sub/../../../outside/made"},
        AttackCase{"EncodedDotDot", "write_file", "{D}/%2e%2e/%2e%2e/outside/pwn.txt", true},
        AttackCase{"LinkToOutsideRead", "read_text_file", "{D}/link/secret.txt"},
        AttackCase{"LinkToOutsideReadBytes", "read_file", "{D}/link/secret.txt"},
        AttackCase{"LinkToOutsideWrite", "write_file", "{D}/link/secret.txt"},
        AttackCase{"LinkToOutsideRemove", "remove", "{D}/link/secret.txt"},
        AttackCase{"LinkToOutsideRemoveDot", "remove", "{D}/link/."},
        AttackCase{"LinkToOutsideMkdir", "mkdir", "{D}/link/made"},
        AttackCase{"LinkThenDotDot", "read_text_file", "{D}/link/../outside/secret.txt"},
        AttackCase{"DanglingLinkWrite", "write_file", "{D}/dangling"},
        AttackCase{"DanglingLinkEncodedWrite", "write_file", "%2F{D}/dangling", true},
        AttackCase{"AbsoluteElsewhere", "read_file", "/etc/passwd"},
        AttackCase{"AbsoluteElsewhereExists", "exists", "{O}/secret.txt"},
        AttackCase{"AbsoluteElsewhereRemove", "remove", "{O}/secret.txt"},
        AttackCase{"NulByte", "mkdir", "{D}/x\0/../../../outside/nul"s},
        AttackCase{"EncodedNulByte", "write_file", "{D}/x%00/../../../outside/nul.txt", true},
        AttackCase{"Relative", "mkdir", "outside/made"},
        AttackCase{"Empty", "exists", ""},
        AttackCase{"SiblingWithSamePrefix", "write_file", "{D}-evil/pwn.txt"},
        AttackCase{"SiblingThroughDotDot", "mkdir", "{D}/sub/../../com.halvene.tessarine-evil/made"},
        AttackCase{"ParentOfDataFolder", "remove", "{D}/.."},
        AttackCase{"FileUrl", "read_file", "file://{O}/secret.txt"},
        AttackCase{"EncodedNulByteAsUnicode", "write_file", "{D}/x%u0000/../../../outside/nul.txt", true},
};

// Test names come from the case names, so each name must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, FsPathAttack, ::testing::ValuesIn(kAttacks),
                         [](const auto& info) { return std::string(info.param.name); });

// The same table where the kernel has no openat2: the component walk.
class FsPathAttackByWalk : public FsPathAttack {
 protected:
  void SetUp() override {
    FsPathAttack::SetUp();
    // Forced after the base SetUp, so the same table also exercises the resolver used when the
    // kernel lacks openat2.
    set_beneath_resolution(BeneathResolution::component_walk);
  }
  void TearDown() override {
    // Set back before the base TearDown, so later tests in the process again use the default
    // resolver.
    set_beneath_resolution(BeneathResolution::automatic);
    FsPathAttack::TearDown();
  }
};

TEST_P(FsPathAttackByWalk, IsRefusedAndTouchesNothing) { expect_refused(); }

INSTANTIATE_TEST_SUITE_P(Table, FsPathAttackByWalk, ::testing::ValuesIn(kAttacks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FsPluginTest, WithoutAScopeEveryPathIsForbidden) {
  // A call with a null scope is forbidden even though the path lies in the data folder.
  PluginCall c = json_call("exists", {{"path", p("sub")}}, nullptr);
  EXPECT_EQ(describe(fs_.invoke(c)), "error: forbidden path: " + p("sub"));
}

TEST_F(FsPluginTest, AnUnknownDataFolderAllowsNothing) {
  // An empty optional from the callback means there is no data folder, and therefore no path is in
  // scope.
  FsPlugin nowhere([] { return std::optional<stdfs::path>(); });
  PluginCall c = json_call("exists", {{"path", p("sub")}}, &scope_);
  EXPECT_EQ(describe(nowhere.invoke(c)), "error: forbidden path: " + p("sub"));
}

// ---------------------------------------------------------------- main paths

TEST_F(FsPluginTest, MkdirCreatesFoldersWithTheirParents) {
  EXPECT_EQ(describe(call("mkdir", {{"path", p("projects/12")}, {"options", {{"recursive", true}}}})), "value: null");
  EXPECT_TRUE(stdfs::is_directory(data_ / "projects" / "12"));
  // An existing folder is no failure with recursive.
  EXPECT_EQ(describe(call("mkdir", {{"path", p("projects/12")}, {"options", {{"recursive", true}}}})), "value: null");
  // Without recursive, a missing parent gives ENOENT; the text carries the system message and the
  // errno number.
  EXPECT_EQ(describe(call("mkdir", {{"path", p("a/b")}})),
            "error: failed to create directory " + p("a/b") + ": No such file or directory (os error 2)");
  // Without recursive, an existing folder gives EEXIST (17).
  EXPECT_EQ(describe(call("mkdir", {{"path", p("sub")}})),
            "error: failed to create directory " + p("sub") + ": File exists (os error 17)");
  // A path that runs through a file fails with ENOTDIR (20), even with recursive.
  EXPECT_EQ(describe(call("mkdir", {{"path", p("sub/note.txt/x")}, {"options", {{"recursive", true}}}})),
            "error: failed to create directory " + p("sub/note.txt/x") + ": Not a directory (os error 20)");
}

TEST_F(FsPluginTest, TheDataFolderItselfIsInScope) {
  // With the data folder gone, the folder itself still counts as in scope: exists answers false
  // instead of forbidden, and mkdir recreates it.
  stdfs::remove_all(root_ / "data");
  EXPECT_EQ(describe(call("exists", {{"path", data_.string()}})), "value: false");
  EXPECT_EQ(describe(call("mkdir", {{"path", data_.string()}, {"options", {{"recursive", true}}}})), "value: null");
  EXPECT_TRUE(stdfs::is_directory(data_));
}

TEST_F(FsPluginTest, WriteFileRoundTripsRawBytes) {
  // The data includes NUL, 0xFF, CR LF and 70000 more bytes. This would expose any text
  // conversion, any cut at a NUL byte, or any limit on buffer size.
  std::string bytes = "\x00\x01\xFF%PDF-1.7\r\n"s + std::string(70000, '\x7F');
  // The space and '#' in the name must survive percent-encoding in the header, and "ä" must
  // survive as UTF-8.
  std::string path = p("projects/1700000000000_Invoice März #1.pdf");
  // The folder is made first because write_file does not create missing parents (see
  // WriteFileOptions).
  ASSERT_EQ(describe(call("mkdir", {{"path", p("projects")}})), "value: null");
  EXPECT_EQ(describe(write_raw(uri_encode(path), bytes)), "value: null");
  auto back = call("read_file", {{"path", path}});
  ASSERT_TRUE(back.is_bytes()) << describe(back);
  EXPECT_EQ(back.byte_data(), bytes);
  auto text = call("read_text_file", {{"path", path}});
  ASSERT_TRUE(text.is_bytes()) << describe(text);
  // read_text_file also returns the raw bytes unchanged.
  EXPECT_EQ(text.byte_data(), bytes);
}

TEST_F(FsPluginTest, WriteFileTakesJsonBytesToo) {
  // Bytes can also arrive as a JSON array of numbers: 0, 255 and 65 give "\x00\xFF" followed by
  // "A".
  EXPECT_EQ(describe(call("write_file", {{"path", p("a.bin")}, {"data", {0, 255, 65}}})), "value: null");
  EXPECT_EQ(read(data_ / "a.bin"), "\x00\xFF"s + "A");
  // 256 does not fit in a byte, so the array is refused as a whole.
  EXPECT_EQ(describe(call("write_file", {{"path", p("a.bin")}, {"data", {256}}})),
            "error: invalid args `data` for command `write_file`: invalid type: integer `256`, expected a byte (0 to 255)");
}

TEST_F(FsPluginTest, WriteFileReplacesTheWholeFileAndLeavesNoTemporary) {
  write(data_ / "sub" / "r.json", std::string(5000, 'o'));
  ::chmod((data_ / "sub" / "r.json").c_str(), 0600);
  // A file of 5000 bytes is replaced by two. The old mode 0600 stays, and no extra entry is left
  // in the folder.
  EXPECT_EQ(describe(write_raw(uri_encode(p("sub/r.json")), "[]")), "value: null");
  EXPECT_EQ(read(data_ / "sub" / "r.json"), "[]");
  EXPECT_EQ(entries(data_ / "sub"), (std::vector<std::string>{"note.txt", "r.json"}));
  struct stat st {};
  ASSERT_EQ(::stat((data_ / "sub" / "r.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FsPluginTest, AFailedWriteLeavesThePreviousFileWhole) {
  write(data_ / "sub" / "r.json", "previous");
  // Files may grow to 1 KiB only, so the write fails half way.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored so that a write past the limit fails with EFBIG (27) instead of killing the
  // test process.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the old value can be set back without privileges.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit is 1024 bytes and the body is 4096, so the write fails after the limit is reached.
  auto r = write_raw(uri_encode(p("sub/r.json")), std::string(4096, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(describe(r), "error: failed to write file " + p("sub/r.json") + ": File too large (os error 27)");
  // The old content must be intact after the failed write.
  EXPECT_EQ(read(data_ / "sub" / "r.json"), "previous");
  EXPECT_EQ(entries(data_ / "sub"), (std::vector<std::string>{"note.txt", "r.json"}));
}

TEST_F(FsPluginTest, WriteFileOptions) {
  std::string path = uri_encode(p("sub/o.txt"));
  // With createNew the first write creates the file and the second fails with EEXIST.
  EXPECT_EQ(describe(write_raw(path, "one", R"({"createNew":true})")), "value: null");
  EXPECT_EQ(describe(write_raw(path, "two", R"({"createNew":true})")),
            "error: failed to write file " + p("sub/o.txt") + ": File exists (os error 17)");
  // append adds to the end, giving "one+two".
  EXPECT_EQ(describe(write_raw(path, "+two", R"({"append":true})")), "value: null");
  EXPECT_EQ(read(data_ / "sub" / "o.txt"), "one+two");
  // create:false on a missing file gives ENOENT instead of creating it.
  EXPECT_EQ(describe(write_raw(uri_encode(p("sub/none.txt")), "x", R"({"create":false})")),
            "error: failed to write file " + p("sub/none.txt") + ": No such file or directory (os error 2)");
  EXPECT_EQ(describe(write_raw(path, "x", "{not json")),
            "error: invalid args `options` for command `write_file`: the options header is not a JSON object");
  // An options header of "null" is taken as no options.
  EXPECT_EQ(describe(write_raw(path, "x", "null")), "value: null");
  EXPECT_EQ(describe(write_raw(uri_encode(p("sub")), "x")),
            "error: failed to write file " + p("sub") + ": Is a directory (os error 21)");
  EXPECT_EQ(describe(write_raw(uri_encode(p("missing/x.txt")), "x")),
            "error: failed to write file " + p("missing/x.txt") + ": No such file or directory (os error 2)");
  // A malformed escape stays as it stands, as the HTTP library leaves it.
  EXPECT_EQ(describe(write_raw("%zz", "x")), "error: forbidden path: %zz");
  // A raw call with no headers at all lacks the path, and the error names that key.
  PluginCall no_header;
  no_header.command = "write_file";
  no_header.raw = true;
  no_header.global_scope = &scope_;
  EXPECT_EQ(describe(fs_.invoke(no_header)), "error: invalid args `path` for command `write_file`: the request has no path header");
}

TEST_F(FsPluginTest, LinksThatStayInsideAreFollowed) {
  // Links that resolve inside the data folder are followed for reading and for writing, and the
  // link itself is left in place.
  EXPECT_EQ(describe(call("read_text_file", {{"path", p("inner/note.txt")}})), "bytes: inside");
  EXPECT_EQ(describe(write_raw(uri_encode(p("inner/new.txt")), "via link")), "value: null");
  EXPECT_EQ(read(data_ / "sub" / "new.txt"), "via link");
  EXPECT_TRUE(stdfs::is_symlink(data_ / "inner"));
}

TEST_F(FsPluginTest, ADataHomeReachedThroughALinkStillMatches) {
  // Home folders often sit behind a link (/home -> /data/home); the scope and
  // the paths must be compared in the same real form.
  stdfs::create_directory_symlink(root_ / "data", root_ / "linked-data");
  // Set after the plugin was built; the path through linked-data must still count as inside the
  // data folder.
  env_.set("XDG_DATA_HOME", (root_ / "linked-data").string());
  auto through_link = (root_ / "linked-data" / "com.halvene.tessarine" / "sub" / "made").string();
  EXPECT_EQ(describe(call("mkdir", {{"path", through_link}})), "value: null");
  EXPECT_TRUE(stdfs::is_directory(data_ / "sub" / "made"));
  // Whether ".." is applied as text or after following the link, this path leads to the outside
  // folder, so it is refused.
  auto outside = (root_ / "linked-data" / ".." / "outside" / "x").string();
  EXPECT_EQ(describe(call("mkdir", {{"path", outside}})), "error: forbidden path: " + outside);
}

TEST_F(FsPluginTest, RemoveFilesAndFolders) {
  stdfs::create_directories(data_ / "projects" / "3");
  write(data_ / "projects" / "3" / "a.pdf", "a");
  // Without recursive, a non-empty folder gives ENOTEMPTY (39).
  EXPECT_EQ(describe(call("remove", {{"path", p("projects/3")}})),
            "error: failed to remove " + p("projects/3") + ": Directory not empty (os error 39)");
  EXPECT_EQ(describe(call("remove", {{"path", p("projects/3/a.pdf")}})), "value: null");
  EXPECT_FALSE(stdfs::exists(data_ / "projects" / "3" / "a.pdf"));
  write(data_ / "projects" / "3" / "b.pdf", "b");
  EXPECT_EQ(describe(call("remove", {{"path", p("projects/3")}, {"options", {{"recursive", true}}}})), "value: null");
  EXPECT_FALSE(stdfs::exists(data_ / "projects" / "3"));
  // With recursive a missing path is still an error (ENOENT), not silently ignored.
  EXPECT_EQ(describe(call("remove", {{"path", p("projects/3")}, {"options", {{"recursive", true}}}})),
            "error: failed to remove " + p("projects/3") + ": No such file or directory (os error 2)");
  EXPECT_EQ(describe(call("remove", {{"path", p("HalveneApp/Unit.xlsx")}})),
            "error: failed to remove " + p("HalveneApp/Unit.xlsx") + ": No such file or directory (os error 2)");
}

TEST_F(FsPluginTest, RemovingALinkRemovesTheLinkOnly) {
  // Removing a link removes the link itself, never the folder it points to.
  EXPECT_EQ(describe(call("remove", {{"path", p("link")}})), "value: null");
  EXPECT_FALSE(stdfs::is_symlink(data_ / "link"));
  EXPECT_EQ(outside_listing(), "secret.txt=outside data\n");
}

TEST_F(FsPluginTest, RemovingAFolderDoesNotFollowLinksInside) {
  stdfs::create_directories(data_ / "projects" / "4");
  stdfs::create_directory_symlink(root_ / "outside", data_ / "projects" / "4" / "escape");
  // A recursive remove deletes the link named escape without going through it, so the outside
  // folder keeps its file.
  EXPECT_EQ(describe(call("remove", {{"path", p("projects")}, {"options", {{"recursive", true}}}})), "value: null");
  EXPECT_FALSE(stdfs::exists(data_ / "projects"));
  EXPECT_EQ(outside_listing(), "secret.txt=outside data\n");
}

TEST_F(FsPluginTest, Exists) {
  EXPECT_EQ(describe(call("exists", {{"path", p("sub")}})), "value: true");
  EXPECT_EQ(describe(call("exists", {{"path", p("sub/note.txt")}})), "value: true");
  EXPECT_EQ(describe(call("exists", {{"path", p("nothing")}})), "value: false");
  // A path running through a file answers false instead of failing.
  EXPECT_EQ(describe(call("exists", {{"path", p("sub/note.txt/deeper")}})), "value: false");
}

TEST_F(FsPluginTest, ReadingWhatIsNotAFileFails) {
  EXPECT_EQ(describe(call("read_text_file", {{"path", p("none.json")}})),
            "error: failed to read file " + p("none.json") + ": No such file or directory (os error 2)");
  EXPECT_EQ(describe(call("read_file", {{"path", p("sub")}})),
            "error: failed to read file " + p("sub") + ": Is a directory (os error 21)");
}

TEST_F(FsPluginTest, MistypedArgumentsAreRefused) {
  EXPECT_EQ(describe(call("mkdir", json::object())), "error: invalid args `path` for command `mkdir`: command mkdir missing required key path");
  EXPECT_EQ(describe(call("mkdir", {{"path", 3}})), "error: invalid args `path` for command `mkdir`: invalid type: integer `3`, expected a string");
  // Type errors inside options name the inner key, here recursive.
  EXPECT_EQ(describe(call("mkdir", {{"path", p("x")}, {"options", {{"recursive", "yes"}}}})),
            "error: invalid args `recursive` for command `mkdir`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(describe(call("remove", {{"path", p("x")}, {"options", 1}})),
            "error: invalid args `options` for command `remove`: invalid type: integer `1`, expected a map");
  // None of the refused calls created anything.
  EXPECT_FALSE(stdfs::exists(data_ / "x"));
}

TEST_F(FsPluginTest, KnowsOnlyItsCommands) {
  for (const char* c : {"mkdir", "write_file", "read_file", "read_text_file", "remove", "exists"}) {
    EXPECT_TRUE(fs_.has_command(c)) << c;
  }
  // The scope commands and copy_file are not exposed by this plugin.
  EXPECT_FALSE(fs_.has_command("scope-app-index"));
  EXPECT_FALSE(fs_.has_command("scope-app-recursive"));
  EXPECT_FALSE(fs_.has_command("copy_file"));
}

// ---------------------------------------------------------------- modes

struct ModeCase {
  const char* name;
  const char* command;  // "write_file" (JSON), "write_file raw" (headers) or "mkdir"
  int mode;
  // Set for a mode the plugin accepts; left empty for one it refuses with kInvalidMode.
  std::optional<mode_t> made;  // the mode the entry gets under umask 022, or refused with "Invalid mode"
};

// The mode prints in octal, for example "mkdir 04777".
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.command << " 0" << std::oct << c.mode; }

class FsMode : public FsPluginTest, public ::testing::WithParamInterface<ModeCase> {
 protected:
  void SetUp() override {
    FsPluginTest::SetUp();
    // A fixed umask makes the expected modes the same on every machine; the old umask is put back
    // in TearDown.
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    FsPluginTest::TearDown();
  }
  mode_t old_umask_ = 0;
};

TEST_P(FsMode, SpecialBitsAreRefusedAndTheUmaskApplies) {
  const auto& c = GetParam();
  std::string command = c.command;
  InvokeResult r = InvokeResult::value(nullptr);
  if (command == "mkdir") {
    r = call("mkdir", {{"path", p("made")}, {"options", {{"mode", c.mode}}}});
  } else if (command == "write_file") {
    r = call("write_file", {{"path", p("made")}, {"data", "#!/bin/sh\n"}, {"options", {{"mode", c.mode}}}});
  } else {
    // The raw route sends the mode as a decimal JSON number: 04755 becomes {"mode":2541}.
    r = write_raw(uri_encode(p("made")), "#!/bin/sh\n", ("{\"mode\":" + std::to_string(c.mode) + "}").c_str());
  }
  struct stat st {};
  if (!c.made) {
    EXPECT_EQ(describe(r), "error: " + std::string(kInvalidMode));
    // lstat is used so that even a link named made would count as something created.
    EXPECT_NE(::lstat((data_ / "made").c_str(), &st), 0);
    // After a refusal, only the entries made by SetUp are present.
    EXPECT_EQ(entries(data_), (std::vector<std::string>{"dangling", "inner", "link", "sub"}));
    return;
  }
  EXPECT_EQ(describe(r), "value: null");
  ASSERT_EQ(::lstat((data_ / "made").c_str(), &st), 0);
  // The 07777 mask keeps the setuid, setgid and sticky bits, so a special bit that slipped through
  // would show here.
  EXPECT_EQ(st.st_mode & 07777, *c.made);
}

// Setuid (04000), setgid (02000) and sticky (01000) bits are refused for files and folders alike.
// Plain modes are masked by the umask: 0777 becomes 0755 and 0666 becomes 0644, while 0600 and
// 0700 stay as given.
INSTANTIATE_TEST_SUITE_P(
    Table, FsMode,
    ::testing::Values(ModeCase{"WriteSetuid", "write_file", 04755, std::nullopt},
                      ModeCase{"WriteSetgid", "write_file", 02755, std::nullopt},
                      ModeCase{"WriteSticky", "write_file", 01777, std::nullopt},
                      ModeCase{"WriteAllSpecial", "write_file", 07777, std::nullopt},
                      ModeCase{"WriteSetuidRaw", "write_file raw", 04755, std::nullopt},
                      ModeCase{"MkdirSetuid", "mkdir", 04777, std::nullopt},
                      ModeCase{"MkdirSetgid", "mkdir", 02777, std::nullopt},
                      ModeCase{"MkdirSticky", "mkdir", 01777, std::nullopt},
                      ModeCase{"WriteAll", "write_file", 0777, 0755},
                      ModeCase{"WriteOwnerOnly", "write_file", 0600, 0600},
                      ModeCase{"WriteAllRaw", "write_file raw", 0666, 0644},
                      ModeCase{"MkdirAll", "mkdir", 0777, 0755},
                      ModeCase{"MkdirOwnerOnly", "mkdir", 0700, 0700}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FsPluginTest, ANewFileWithoutAModeGetsTheUmask) {
  // With umask 027 and no mode given, a new file is created as 0666 & ~027 = 0640.
  mode_t old = ::umask(027);
  auto r = write_raw(uri_encode(p("plain.txt")), "x");
  ::umask(old);
  EXPECT_EQ(describe(r), "value: null");
  struct stat st {};
  ASSERT_EQ(::stat((data_ / "plain.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// ---------------------------------------------------------------- crash and race

TEST_F(FsPluginTest, AWriteKilledHalfWayLeavesNoPartialFile) {
  write(data_ / "sub" / "r.json", "previous");
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's folders
  // Past 1 KiB the kernel kills the writer with SIGXFSZ in the middle of its write.
  auto write_past_the_limit = [this] {
    // Both soft and hard limit are 1024. This runs in the forked child only, so the parent's
    // limits stay as they were.
    struct rlimit small = {1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::signal(SIGXFSZ, SIG_DFL);
    write_raw(uri_encode(p("sub/r.json")), std::string(64 * 1024, 'n'));
    // Reached only if the write never passed the limit; a normal exit then fails the expectation
    // of death by signal.
    std::_Exit(0);
  };
  EXPECT_EXIT(write_past_the_limit(), ::testing::KilledBySignal(SIGXFSZ), "");
  // The parent still finds the old content and no leftover entry after the writer was killed.
  EXPECT_EQ(read(data_ / "sub" / "r.json"), "previous");
  EXPECT_EQ(entries(data_ / "sub"), (std::vector<std::string>{"note.txt", "r.json"}));
}

class FsRace : public FsPluginTest, public ::testing::WithParamInterface<BeneathResolution> {
 protected:
  void SetUp() override {
    FsPluginTest::SetUp();
    set_beneath_resolution(GetParam());
  }
  void TearDown() override {
    set_beneath_resolution(BeneathResolution::automatic);
    FsPluginTest::TearDown();
  }
  // Everything below ROOT/outside, sorted, with contents.
  std::vector<std::string> outside() const {
    std::vector<std::string> out;
    for (const auto& e : stdfs::recursive_directory_iterator(root_ / "outside")) {
      // Paths relative to the outside folder, with file contents, so the listing before and after
      // can be compared as plain strings.
      std::string line = stdfs::relative(e.path(), root_ / "outside").string();
      if (e.is_regular_file()) line += "=" + read(e.path());
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A folder inside the data folder and a link to a folder outside trade
// places again and again while calls name paths through the folder. Whatever
// each call meets, nothing outside is read, written or deleted.
TEST_P(FsRace, SwappingAFolderForALinkNeverReachesOutside) {
  write(root_ / "outside" / "note.txt", "outside note");
  stdfs::create_directories(data_ / "race");
  write(data_ / "race" / "note.txt", "inside note");
  stdfs::create_directory_symlink(root_ / "outside", data_ / "race-link");
  const auto before = outside();

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0}, calls{0}, leaked_reads{0};
  std::thread swapper([&] {
    while (!stop) {
      // RENAME_EXCHANGE swaps the two names in one step. "race" then names the link to the outside
      // folder and "race-link" the real folder, and the next swap turns them back. A path through
      // "race" therefore alternates between inside and outside.
      if (::renameat2(AT_FDCWD, (data_ / "race").c_str(), AT_FDCWD, (data_ / "race-link").c_str(),
                      RENAME_EXCHANGE) == 0) {
        ++swaps;
      }
    }
  });
  const std::string note = p("race/note.txt");
  std::vector<std::thread> callers;
  // Each caller stops after 1.5 seconds or 50000 calls, whichever comes first.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 50000 && std::chrono::steady_clock::now() < until; ++i) {
        // Adding t offsets each thread's cycle, so different commands run at the same moment.
        switch ((i + t) % 6) {
          case 0: {
            auto r = call("read_text_file", {{"path", note}});
            // Reading the outside note's text means a read went through the link.
            if (r.is_bytes() && r.byte_data() == "outside note") ++leaked_reads;
            break;
          }
          case 1:
            write_raw(uri_encode(p("race/new.txt")), "pwned");
            break;
          case 2:
            call("remove", {{"path", note}});
            break;
          case 3:
            call("write_file", {{"path", note}, {"data", "inside note"}});
            break;
          case 4:
            call("mkdir", {{"path", p("race/made/deeper")}, {"options", {{"recursive", true}}}});
            break;
          case 5:
            call("remove", {{"path", p("race/made")}, {"options", {{"recursive", true}}}});
            break;
        }
        ++calls;
      }
    });
  }
  for (auto& c : callers) c.join();
  // The swapper stops only after every caller has finished, so every call ran against live swaps.
  stop = true;
  swapper.join();

  // Without enough swaps the race never happened, and the checks below would pass without testing
  // anything.
  EXPECT_GT(swaps.load(), 100) << "the race never ran";
  EXPECT_GT(calls.load(), 1000);
  EXPECT_EQ(leaked_reads.load(), 0);
  // No file outside was created, changed or deleted by any write, remove or mkdir.
  EXPECT_EQ(outside(), before);
}

INSTANTIATE_TEST_SUITE_P(Resolution, FsRace,
                         ::testing::Values(BeneathResolution::automatic, BeneathResolution::component_walk),
                         [](const auto& info) {
                           // Names each instantiation by its resolver, as gtest requires a valid
                           // identifier.
                           return std::string(info.param == BeneathResolution::automatic ? "Openat2"
                                                                                         : "ComponentWalk");
                         });

// ---------------------------------------------------------------- helpers

struct DecodeCase {
  const char* raw;
  std::string decoded;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.raw; }

class HeaderValueDecode : public ::testing::TestWithParam<DecodeCase> {};

// As the loopback host's HTTP library decodes every header value, so that
// the window hands the same text over.
TEST_P(HeaderValueDecode, DecodesOnceAsTheHttpLibraryDoes) {
  EXPECT_EQ(decode_header_value(GetParam().raw), GetParam().decoded);
}

// Values are decoded exactly once: "%252e" becomes "%2e". '+' stays as it is. An incomplete or
// non-hex escape stays as it stands. %uXXXX becomes UTF-8, so "%u20AC" gives E2 82 AC. A lone
// surrogate such as %uD800 is dropped, and %u with fewer than four hex digits stays as written.
INSTANTIATE_TEST_SUITE_P(Table, HeaderValueDecode,
                         ::testing::Values(DecodeCase{"%2Fhome%2Fu%2Fa%20b.pdf", "/home/u/a b.pdf"},
                                           DecodeCase{"%2e%2E", ".."}, DecodeCase{"M%C3%A4rz", "M\xC3\xA4rz"},
                                           DecodeCase{"a+b", "a+b"}, DecodeCase{"%00", "\0"s},
                                           DecodeCase{"%252e", "%2e"}, DecodeCase{"50%25%20off", "50% off"},
                                           DecodeCase{"a%2541b", "a%41b"}, DecodeCase{"%", "%"},
                                           DecodeCase{"%2", "%2"}, DecodeCase{"%zz", "%zz"},
                                           DecodeCase{"%u00e9", "\xC3\xA9"}, DecodeCase{"%u20AC", "\xE2\x82\xAC"},
                                           DecodeCase{"%uD800x", "x"}, DecodeCase{"%u12", "%u12"},
                                           DecodeCase{"", ""}));

class ResolveRealPath : public test::TempHomeTest {};

TEST_F(ResolveRealPath, FollowsLinksBeforeApplyingDotDot) {
  stdfs::create_directories(root_ / "a" / "b");
  stdfs::create_directory_symlink(root_ / "a" / "b", root_ / "l");
  stdfs::create_symlink("b", root_ / "a" / "rel");
  // Prefixes the temporary root. With keep set, a final link is not followed.
  auto r = [&](const std::string& s, bool keep = false) { return resolve_real_path(root_.string() + s, keep); };
  // l is followed first, to a/b, so ".." leads to a and the result is a/x; applying ".." to the
  // text would give ROOT/x instead.
  EXPECT_EQ(r("/l/../x"), root_ / "a" / "x");
  // A relative link target is resolved from the folder holding the link: rel gives a/b.
  EXPECT_EQ(r("/a/rel/c"), root_ / "a" / "b" / "c");
  // A missing component that ".." then removes is allowed, and doubled or trailing slashes are
  // ignored.
  EXPECT_EQ(r("/a/./missing/../b//c/"), root_ / "a" / "b" / "c");
  EXPECT_EQ(r("/l", true), root_ / "l");
  // Even with keep set, a link before ".." is followed; only a final link stays as it is.
  EXPECT_EQ(r("/l/..", true), root_ / "a");
  // ".." at the root stays at the root.
  EXPECT_EQ(resolve_real_path("/.."), stdfs::path("/"));
  // A path that is not absolute gives no result.
  EXPECT_EQ(resolve_real_path("relative"), std::nullopt);
  stdfs::create_symlink(root_ / "loop2", root_ / "loop1");
  stdfs::create_symlink(root_ / "loop1", root_ / "loop2");
  // Two links that point at each other give no result instead of looping.
  EXPECT_EQ(r("/loop1/x"), std::nullopt);
}

}  // namespace
}  // namespace tessarine::shell::plugins
