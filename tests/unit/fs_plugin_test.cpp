/*
 * Exercises the fs plugin inside a temporary home: each test builds a call through json_call, or a
 * hand-made raw PluginCall, hands it with the fixture's scope to invoke, and compares the
 * described result with an exact text. The fixture lays out a data folder holding sub/note.txt, a
 * link to the outside folder, a dangling link into it, a link back into sub, and a sibling folder
 * whose name starts with the data folder's name. A table of paths that must be refused checks
 * afterwards that the outside folder, the sibling and sub/note.txt are unchanged. Closing tests
 * drive percent_decode and resolve_real_path directly.
 */
#include "shell/plugins/fs.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "plugin_test_support.hpp"

namespace tessarine::shell::plugins {
namespace {

using nlohmann::json;
using test::describe;
using test::json_call;
namespace stdfs = std::filesystem;
using namespace std::string_literals;

// encodeURIComponent, as the page's bridge writes the path header.
std::string uri_encode(std::string_view s) {
  // Upper-case hex digits, indexed by each four-bit half of a byte.
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned so that isalnum gets a value in its range and bytes above 0x7F are
  // escaped, e.g. the UTF-8 of ä, 0xC3 0xA4, becomes %C3%A4.
  for (unsigned char c : s) {
    // Letters, digits and the nine marks -_.!~*'() stay as they are; everything else, slash and
    // space included, is escaped, so '/' becomes %2F.
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      // High half first: a space, 0x20, gives c >> 4 = 2 and c & 15 = 0, so %20.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The plugin is given a callback that answers the data folder rather than a fixed path; scope_ is
// the allowed scope that call and write_raw attach to every request.
class FsPluginTest : public test::TempHomeTest {
 protected:
  void SetUp() override {
    // The base SetUp comes first; the layout below is built inside the folders it prepares.
    TempHomeTest::SetUp();
    stdfs::create_directories(data_ / "sub");
    write(data_ / "sub" / "note.txt", "inside");
    // link leads to the outside folder, dangling to a file there that does not exist yet, inner
    // back into sub: the first two must be refused, the third followed.
    stdfs::create_directory_symlink(root_ / "outside", data_ / "link");
    stdfs::create_symlink(root_ / "outside" / "new.txt", data_ / "dangling");
    stdfs::create_directory_symlink(data_ / "sub", data_ / "inner");
    // A sibling whose name starts with the data folder's name.
    evil_ = data_.string() + "-evil";
    stdfs::create_directories(evil_);
  }

  InvokeResult call(const std::string& command, json args) {
    // Every ordinary call carries the fixture's scope; tests that need no scope, or another
    // plugin, build their PluginCall themselves.
    return fs_.invoke(json_call(command, std::move(args), &scope_));
  }
  // write_file as the page sends it: bytes as the body, the path header already encoded.
  InvokeResult write_raw(const std::string& encoded_path, std::string body, const char* options = nullptr) {
    // A raw call carries path and options in headers rather than JSON args, and the body as the
    // bytes to write.
    PluginCall c;
    c.command = "write_file";
    c.raw = true;
    c.raw_body = std::move(body);
    c.headers["path"] = encoded_path;
    // A null options pointer sends no options header at all.
    if (options) c.headers["options"] = options;
    c.global_scope = &scope_;
    return fs_.invoke(c);
  }
  // File names directly inside dir, sorted so comparisons do not depend on directory order; used
  // to spot files left behind.
  std::vector<std::string> entries(const stdfs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Absolute path under the data folder, e.g. p("sub") gives the data folder followed by /sub.
  std::string p(const std::string& rel) { return (data_ / rel).string(); }

  Scope scope_ = test::fs_scope();
  FsPlugin fs_{[] { return platform::app_data_folder(); }};
  std::string evil_;
};

// ---------------------------------------------------------------- refusals

struct AttackCase {
  // Case name, also used by the table's name generator.
  const char* name;
  const char* command;
  std::string path;         // {D} is the data folder, {O} the outside folder
  bool raw_header = false;  // sent as write_file's header, taken as already encoded
};

// Prints a failing case as its command and the JSON-quoted path, so a NUL or other control byte
// shows escaped.
void PrintTo(const AttackCase& c, std::ostream* os) { *os << c.command << " " << json(c.path).dump(); }

class FsPathAttack : public FsPluginTest, public ::testing::WithParamInterface<AttackCase> {};

// Replaces every {D}, then every {O}; e.g. "%2F{D}/dangling" becomes %2F followed by the data
// folder's path and /dangling.
std::string expand(std::string s, const std::string& d, const std::string& o) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{D}", d}, {"{O}", o}}) {
    for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
  }
  return s;
}

TEST_P(FsPathAttack, IsRefusedAndTouchesNothing) {
  const auto& c = GetParam();
  // Placeholders are expanded per run because data_ and root_ are only known once SetUp has run.
  std::string path = expand(c.path, data_.string(), (root_ / "outside").string());
  std::string shown = path;
  InvokeResult r = InvokeResult::value(nullptr);
  if (c.raw_header) {
    // The refusal quotes the decoded path, so the expected text is decoded the same way the header
    // is.
    shown = *percent_decode(path);
    r = write_raw(path, "pwned");
  } else if (std::string_view(c.command) == "write_file") {
    r = call(c.command, {{"path", path}, {"data", "pwned"}});
  } else {
    r = call(c.command, {{"path", path}, {"options", {{"recursive", true}}}});
  }
  // Beyond the exact refusal text, the three checks after it show nothing was created, changed or
  // removed outside, in the sibling or in sub.
  EXPECT_EQ(describe(r), "error: forbidden path: " + shown);
  EXPECT_EQ(outside_listing(), "secret.txt=outside data\n");
  EXPECT_TRUE(entries(evil_).empty());
  EXPECT_EQ(read(data_ / "sub" / "note.txt"), "inside");
}

// Each row is one way out of the data folder: .. segments, percent-encoded .., links to the
// outside for reading, writing, removing and mkdir, a link followed by .., a dangling link,
// absolute paths elsewhere, an embedded NUL, relative and empty paths, the sibling with the same
// name prefix, the data folder's parent and a file URL. The s suffix on NulByte keeps the text
// after the NUL in the string.
INSTANTIATE_TEST_SUITE_P(
    Table, FsPathAttack,
    ::testing::Values(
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
        AttackCase{"FileUrl", "read_file", "file://{O}/secret.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// json_call gets nullptr for the scope, so a path other tests accept is refused, and the message
// quotes it unchanged.
TEST_F(FsPluginTest, WithoutAScopeEveryPathIsForbidden) {
  PluginCall c = json_call("exists", {{"path", p("sub")}}, nullptr);
  EXPECT_EQ(describe(fs_.invoke(c)), "error: forbidden path: " + p("sub"));
}

// A callback that yields no data folder: with the scope present the same path is still refused, so
// the scope alone grants nothing.
TEST_F(FsPluginTest, AnUnknownDataFolderAllowsNothing) {
  FsPlugin nowhere([] { return std::optional<stdfs::path>(); });
  PluginCall c = json_call("exists", {{"path", p("sub")}}, &scope_);
  EXPECT_EQ(describe(nowhere.invoke(c)), "error: forbidden path: " + p("sub"));
}

// ---------------------------------------------------------------- main paths

TEST_F(FsPluginTest, MkdirCreatesFoldersWithTheirParents) {
  // With recursive, projects and projects/12 are made in one call.
  EXPECT_EQ(describe(call("mkdir", {{"path", p("projects/12")}, {"options", {{"recursive", true}}}})), "value: null");
  EXPECT_TRUE(stdfs::is_directory(data_ / "projects" / "12"));
  // An existing folder is no failure with recursive.
  EXPECT_EQ(describe(call("mkdir", {{"path", p("projects/12")}, {"options", {{"recursive", true}}}})), "value: null");
  // Without recursive a missing parent gives ENOENT and an existing folder EEXIST; each error ends
  // with the system's text and its errno as "(os error N)".
  EXPECT_EQ(describe(call("mkdir", {{"path", p("a/b")}})),
            "error: failed to create directory " + p("a/b") + ": No such file or directory (os error 2)");
  EXPECT_EQ(describe(call("mkdir", {{"path", p("sub")}})),
            "error: failed to create directory " + p("sub") + ": File exists (os error 17)");
  // A file in the middle of the chain gives ENOTDIR even with recursive.
  EXPECT_EQ(describe(call("mkdir", {{"path", p("sub/note.txt/x")}, {"options", {{"recursive", true}}}})),
            "error: failed to create directory " + p("sub/note.txt/x") + ": Not a directory (os error 20)");
}

TEST_F(FsPluginTest, TheDataFolderItselfIsInScope) {
  // Removing root_/data takes the data folder with it; exists then answers false instead of
  // refusing, and mkdir recreates it, so the scope check does not need the folder to exist.
  stdfs::remove_all(root_ / "data");
  EXPECT_EQ(describe(call("exists", {{"path", data_.string()}})), "value: false");
  EXPECT_EQ(describe(call("mkdir", {{"path", data_.string()}, {"options", {{"recursive", true}}}})), "value: null");
  EXPECT_TRUE(stdfs::is_directory(data_));
}

TEST_F(FsPluginTest, WriteFileRoundTripsRawBytes) {
  // Content with NUL, 0xFF, CR LF and 70000 more bytes, so any text conversion or size cut would
  // show.
  std::string bytes = "\x00\x01\xFF%PDF-1.7\r\n"s + std::string(70000, '\x7F');
  // A file name with spaces, a non-ASCII letter and #, which must pass through uri_encode and
  // back.
  std::string path = p("projects/1700000000000_Invoice März #1.pdf");
  ASSERT_EQ(describe(call("mkdir", {{"path", p("projects")}})), "value: null");
  // Both read commands answer bytes equal to what was written, so read_text_file does no decoding
  // either.
  EXPECT_EQ(describe(write_raw(uri_encode(path), bytes)), "value: null");
  auto back = call("read_file", {{"path", path}});
  ASSERT_TRUE(back.is_bytes()) << describe(back);
  EXPECT_EQ(back.byte_data(), bytes);
  auto text = call("read_text_file", {{"path", path}});
  ASSERT_TRUE(text.is_bytes()) << describe(text);
  EXPECT_EQ(text.byte_data(), bytes);
}

TEST_F(FsPluginTest, WriteFileTakesJsonBytesToo) {
  // JSON data is an array of numbers 0 to 255: {0, 255, 65} writes the three bytes 00, FF and 'A'.
  EXPECT_EQ(describe(call("write_file", {{"path", p("a.bin")}, {"data", {0, 255, 65}}})), "value: null");
  EXPECT_EQ(read(data_ / "a.bin"), "\x00\xFF"s + "A");
  // 256 is outside the byte range and is refused with the argument's name.
  EXPECT_EQ(describe(call("write_file", {{"path", p("a.bin")}, {"data", {256}}})),
            "error: invalid args `data` for command `write_file`: invalid type: integer `256`, expected a byte (0 to 255)");
}

TEST_F(FsPluginTest, WriteFileReplacesTheWholeFileAndLeavesNoTemporary) {
  // A longer file with mode 0600 first: the two-byte content must replace it whole and keep the
  // mode.
  write(data_ / "sub" / "r.json", std::string(5000, 'o'));
  ::chmod((data_ / "sub" / "r.json").c_str(), 0600);
  EXPECT_EQ(describe(write_raw(uri_encode(p("sub/r.json")), "[]")), "value: null");
  EXPECT_EQ(read(data_ / "sub" / "r.json"), "[]");
  // The listing catches any temporary file left beside the target.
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
  // SIGXFSZ is ignored so that passing the limit makes the write fail with EFBIG instead of ending
  // the test process.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the old one can be set back right after the write.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 4096 bytes against a 1024-byte limit: the write stops part way.
  auto r = write_raw(uri_encode(p("sub/r.json")), std::string(4096, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(describe(r), "error: failed to write file " + p("sub/r.json") + ": File too large (os error 27)");
  // The old content is whole and sub holds no extra name after the failed write.
  EXPECT_EQ(read(data_ / "sub" / "r.json"), "previous");
  EXPECT_EQ(entries(data_ / "sub"), (std::vector<std::string>{"note.txt", "r.json"}));
}

TEST_F(FsPluginTest, WriteFileOptions) {
  std::string path = uri_encode(p("sub/o.txt"));
  // createNew succeeds only while the file is absent; the second call gets EEXIST.
  EXPECT_EQ(describe(write_raw(path, "one", R"({"createNew":true})")), "value: null");
  EXPECT_EQ(describe(write_raw(path, "two", R"({"createNew":true})")),
            "error: failed to write file " + p("sub/o.txt") + ": File exists (os error 17)");
  // append adds at the end, giving one+two.
  EXPECT_EQ(describe(write_raw(path, "+two", R"({"append":true})")), "value: null");
  EXPECT_EQ(read(data_ / "sub" / "o.txt"), "one+two");
  // create false on a missing file gives ENOENT.
  EXPECT_EQ(describe(write_raw(uri_encode(p("sub/none.txt")), "x", R"({"create":false})")),
            "error: failed to write file " + p("sub/none.txt") + ": No such file or directory (os error 2)");
  // Options that are not JSON are refused under the options argument, while the JSON text null
  // counts as no options.
  EXPECT_EQ(describe(write_raw(path, "x", "{not json")),
            "error: invalid args `options` for command `write_file`: the options header is not a JSON object");
  EXPECT_EQ(describe(write_raw(path, "x", "null")), "value: null");
  // Writing onto a folder gives EISDIR, into a missing folder ENOENT: write_file makes no parent
  // folders.
  EXPECT_EQ(describe(write_raw(uri_encode(p("sub")), "x")),
            "error: failed to write file " + p("sub") + ": Is a directory (os error 21)");
  EXPECT_EQ(describe(write_raw(uri_encode(p("missing/x.txt")), "x")),
            "error: failed to write file " + p("missing/x.txt") + ": No such file or directory (os error 2)");
  // %zz is not a valid escape, so the path header is refused before any file access.
  EXPECT_EQ(describe(write_raw("%zz", "x")),
            "error: invalid args `path` for command `write_file`: the path header is not valid percent-encoding");
  // A raw call with no path header at all.
  PluginCall no_header;
  no_header.command = "write_file";
  no_header.raw = true;
  no_header.global_scope = &scope_;
  EXPECT_EQ(describe(fs_.invoke(no_header)), "error: invalid args `path` for command `write_file`: the request has no path header");
}

TEST_F(FsPluginTest, LinksThatStayInsideAreFollowed) {
  // inner leads back into sub, so reading through it is allowed and describe shows the bytes.
  EXPECT_EQ(describe(call("read_text_file", {{"path", p("inner/note.txt")}})), "bytes: inside");
  // Writing through inner lands in sub, and inner itself stays a link.
  EXPECT_EQ(describe(write_raw(uri_encode(p("inner/new.txt")), "via link")), "value: null");
  EXPECT_EQ(read(data_ / "sub" / "new.txt"), "via link");
  EXPECT_TRUE(stdfs::is_symlink(data_ / "inner"));
}

TEST_F(FsPluginTest, ADataHomeReachedThroughALinkStillMatches) {
  // Home folders often sit behind a link (/home -> /data/home); the scope and
  // the paths must be compared in the same real form.
  stdfs::create_directory_symlink(root_ / "data", root_ / "linked-data");
  // XDG_DATA_HOME now names the data home through the link, and the path below spells the data
  // folder through it too; mkdir must land in the real data_/sub.
  env_.set("XDG_DATA_HOME", (root_ / "linked-data").string());
  auto through_link = (root_ / "linked-data" / "com.halvene.tessarine" / "sub" / "made").string();
  EXPECT_EQ(describe(call("mkdir", {{"path", through_link}})), "value: null");
  EXPECT_TRUE(stdfs::is_directory(data_ / "sub" / "made"));
  // Going up from the linked home reaches the outside folder whichever way .. is applied, and is
  // refused.
  auto outside = (root_ / "linked-data" / ".." / "outside" / "x").string();
  EXPECT_EQ(describe(call("mkdir", {{"path", outside}})), "error: forbidden path: " + outside);
}

TEST_F(FsPluginTest, RemoveFilesAndFolders) {
  stdfs::create_directories(data_ / "projects" / "3");
  write(data_ / "projects" / "3" / "a.pdf", "a");
  // Without recursive a non-empty folder gives ENOTEMPTY; a single file is removed.
  EXPECT_EQ(describe(call("remove", {{"path", p("projects/3")}})),
            "error: failed to remove " + p("projects/3") + ": Directory not empty (os error 39)");
  EXPECT_EQ(describe(call("remove", {{"path", p("projects/3/a.pdf")}})), "value: null");
  EXPECT_FALSE(stdfs::exists(data_ / "projects" / "3" / "a.pdf"));
  write(data_ / "projects" / "3" / "b.pdf", "b");
  // recursive removes the folder with its file; a second removal finds nothing and gives ENOENT.
  EXPECT_EQ(describe(call("remove", {{"path", p("projects/3")}, {"options", {{"recursive", true}}}})), "value: null");
  EXPECT_FALSE(stdfs::exists(data_ / "projects" / "3"));
  EXPECT_EQ(describe(call("remove", {{"path", p("projects/3")}, {"options", {{"recursive", true}}}})),
            "error: failed to remove " + p("projects/3") + ": No such file or directory (os error 2)");
  // A missing parent folder also gives ENOENT rather than a refusal.
  EXPECT_EQ(describe(call("remove", {{"path", p("HalveneApp/Unit.xlsx")}})),
            "error: failed to remove " + p("HalveneApp/Unit.xlsx") + ": No such file or directory (os error 2)");
}

TEST_F(FsPluginTest, RemovingALinkRemovesTheLinkOnly) {
  // The link itself lies inside the data folder, so it may be removed; the folder it points to is
  // untouched.
  EXPECT_EQ(describe(call("remove", {{"path", p("link")}})), "value: null");
  EXPECT_FALSE(stdfs::is_symlink(data_ / "link"));
  EXPECT_EQ(outside_listing(), "secret.txt=outside data\n");
}

TEST_F(FsPluginTest, RemovingAFolderDoesNotFollowLinksInside) {
  stdfs::create_directories(data_ / "projects" / "4");
  // A link inside a removed tree is removed as a link; the outside folder's listing stays the
  // same.
  stdfs::create_directory_symlink(root_ / "outside", data_ / "projects" / "4" / "escape");
  EXPECT_EQ(describe(call("remove", {{"path", p("projects")}, {"options", {{"recursive", true}}}})), "value: null");
  EXPECT_FALSE(stdfs::exists(data_ / "projects"));
  EXPECT_EQ(outside_listing(), "secret.txt=outside data\n");
}

TEST_F(FsPluginTest, Exists) {
  EXPECT_EQ(describe(call("exists", {{"path", p("sub")}})), "value: true");
  EXPECT_EQ(describe(call("exists", {{"path", p("sub/note.txt")}})), "value: true");
  EXPECT_EQ(describe(call("exists", {{"path", p("nothing")}})), "value: false");
  // A path below a file answers false, not an error.
  EXPECT_EQ(describe(call("exists", {{"path", p("sub/note.txt/deeper")}})), "value: false");
}

TEST_F(FsPluginTest, ReadingWhatIsNotAFileFails) {
  EXPECT_EQ(describe(call("read_text_file", {{"path", p("none.json")}})),
            "error: failed to read file " + p("none.json") + ": No such file or directory (os error 2)");
  // read_file on a folder gives EISDIR.
  EXPECT_EQ(describe(call("read_file", {{"path", p("sub")}})),
            "error: failed to read file " + p("sub") + ": Is a directory (os error 21)");
}

TEST_F(FsPluginTest, MistypedArgumentsAreRefused) {
  // Each mistyped argument is named in the error; recursive is named alone, not as part of
  // options.
  EXPECT_EQ(describe(call("mkdir", json::object())), "error: invalid args `path` for command `mkdir`: command mkdir missing required key path");
  EXPECT_EQ(describe(call("mkdir", {{"path", 3}})), "error: invalid args `path` for command `mkdir`: invalid type: integer `3`, expected a string");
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
  // Scope names and other fs commands are not accepted as commands.
  EXPECT_FALSE(fs_.has_command("scope-app-index"));
  EXPECT_FALSE(fs_.has_command("scope-app-recursive"));
  EXPECT_FALSE(fs_.has_command("copy_file"));
}

// ---------------------------------------------------------------- helpers

struct DecodeCase {
  const char* encoded;
  // nullopt means the text must be refused.
  std::optional<std::string> decoded;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.encoded; }

class PathHeaderDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PathHeaderDecode, DecodesOrRefuses) { EXPECT_EQ(percent_decode(GetParam().encoded), GetParam().decoded); }

// + stays +, %25 decodes only once, %00 gives a NUL and both hex cases decode; a lone %, a single
// digit or non-hex digits give nullopt, and empty decodes to empty.
INSTANTIATE_TEST_SUITE_P(Table, PathHeaderDecode,
                         ::testing::Values(DecodeCase{"%2Fhome%2Fu%2Fa%20b.pdf", "/home/u/a b.pdf"},
                                           DecodeCase{"%2e%2E", ".."}, DecodeCase{"M%C3%A4rz", "M\xC3\xA4rz"},
                                           DecodeCase{"a+b", "a+b"}, DecodeCase{"%00", "\0"s},
                                           DecodeCase{"%252e", "%2e"}, DecodeCase{"%", std::nullopt},
                                           DecodeCase{"%2", std::nullopt}, DecodeCase{"%zz", std::nullopt},
                                           DecodeCase{"", ""}));

class ResolveRealPath : public test::TempHomeTest {};

TEST_F(ResolveRealPath, FollowsLinksBeforeApplyingDotDot) {
  stdfs::create_directories(root_ / "a" / "b");
  // l is an absolute link to a/b, rel a relative link from a to b.
  stdfs::create_directory_symlink(root_ / "a" / "b", root_ / "l");
  stdfs::create_symlink("b", root_ / "a" / "rel");
  auto r = [&](const std::string& s, bool keep = false) { return resolve_real_path(root_.string() + s, keep); };
  // l becomes a/b first, then .. gives a, so the result is a/x, not root_/x as handling the text
  // alone would give.
  EXPECT_EQ(r("/l/../x"), root_ / "a" / "x");
  EXPECT_EQ(r("/a/rel/c"), root_ / "a" / "b" / "c");
  // '.', empty segments and a trailing slash vanish; missing/.. is undone though missing does not
  // exist.
  EXPECT_EQ(r("/a/./missing/../b//c/"), root_ / "a" / "b" / "c");
  // With keep true the final link is left as it is; in /l/.. the last part is .., so l is still
  // followed and .. then gives a.
  EXPECT_EQ(r("/l", true), root_ / "l");
  EXPECT_EQ(r("/l/..", true), root_ / "a");
  // .. at the root stays at the root; a relative path has no answer.
  EXPECT_EQ(resolve_real_path("/.."), stdfs::path("/"));
  EXPECT_EQ(resolve_real_path("relative"), std::nullopt);
  stdfs::create_symlink(root_ / "loop2", root_ / "loop1");
  stdfs::create_symlink(root_ / "loop1", root_ / "loop2");
  // loop1 and loop2 point at each other, so resolving gives nullopt instead of looping.
  EXPECT_EQ(r("/loop1/x"), std::nullopt);
}

}  // namespace
}  // namespace tessarine::shell::plugins
