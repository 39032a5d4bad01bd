// append_to_excel against a real data folder, the workbook read back by an
// independent reader (openpyxl through tests/workbook/read_xlsx.py).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <functional>

#include "app_config.hpp"
#include "main/commands/append_to_excel.hpp"
#include "main/commands/unit_name.hpp"
#include "support/workbook_fixture.hpp"

namespace tessarine::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::file_bytes;
using testing::Json;
using testing::names_in;
using testing::read_workbook;
using testing::ScopedEnv;
using testing::TempFolder;

// Default unit name; each test writes the name plus .xlsx inside folder().
constexpr const char* kUnit = "Acme Invoices";

class WorkbookTest : public ::testing::Test {
 protected:
  // Every path hangs off temp_ and is reached through XDG_DATA_HOME, which data_home_env_ points
  // at.
  fs::path data_home() const { return temp_.path() / "data"; }
  // The workbook folder: data home, then the app identifier, then kWorkbookFolderName.
  fs::path folder() const { return data_home() / config::kIdentifier / kWorkbookFolderName; }
  fs::path workbook(const std::string& name = kUnit) const { return folder() / (name + ".xlsx"); }

  shell::InvokeResult append(const std::string& data, const std::string& name = kUnit) {
    // Json keeps the parsed text alive and exposes args and places, which append_to_excel takes
    // together.
    Json doc(data);
    return append_to_excel(name, doc.args, doc.places);
  }

  void expect_null(const shell::InvokeResult& r) {
    // An ASSERT here returns only from the helper; the error text is printed so a failing call
    // shows why.
    ASSERT_TRUE(r.is_value()) << (r.is_error() ? r.error_text() : "");
    EXPECT_TRUE(r.json().is_null());
  }

  void expect_error(const shell::InvokeResult& r, std::string_view text) {
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error_text(), text);
  }

  // Member order matters: temp_ is built first so the ScopedEnv initialisers can use its path, and
  // the variables are restored before the folder goes.
  TempFolder temp_;
  ScopedEnv data_home_env_{"XDG_DATA_HOME", data_home().string()};
  ScopedEnv home_env_{"HOME", (temp_.path() / "home").string()};
};

// ------------------------------------------------------------ round trips

struct RoundTrip {
  const char* label;
  const char* data;
  const char* rows;  // as read_xlsx.py prints them
};
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.label; }

class WorkbookRows : public WorkbookTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(WorkbookRows, ReadBack) {
  // An older workbook is there each time: every call replaces it whole.
  expect_null(append(R"([{"old":"row","older":"row"},{"x":1}])"));
  expect_null(append(GetParam().data));
  // read_workbook runs the independent reader; its result has sheets, rows, texts and non_text.
  json got = read_workbook(workbook());
  EXPECT_EQ(got["sheets"], json::parse(R"(["Sheet1"])"));
  EXPECT_EQ(got["rows"], json::parse(GetParam().rows));
  // non_text must stay empty: numbers and booleans come back as text such as "1" and "true".
  EXPECT_EQ(got["non_text"], json::array());
  // Only the workbook is in its folder, so no temporary file is left.
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{std::string(kUnit) + ".xlsx"});
}

// Columns follow the first object's keys in byte order, then each later object's new keys in byte
// order: [{b,a},{c,a}] gives a, b, c. Any element that is not an object still takes a row, and
// data that is not an array of objects gives an empty sheet. Numbers keep most of their JSON
// spelling: 100.0 stays 100.0, -0 becomes 0 and 1e21 becomes 1e+21.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkbookRows,
    ::testing::Values(
        RoundTrip{"KeysInByteOrderThenFirstAppearance", R"([{"b":1,"a":"x"},{"c":true,"a":"y"}])",
                  R"([["a","b","c"],["x","1"],["y",null,"true"]])"},
        RoundTrip{"LaterObjectsAddTheirNewKeysSorted", R"([{"m":"1"},{"z":"2","b":"3","m":"4"},{"a":"5"}])",
                  R"([["m","b","z","a"],["1"],["4","3","2"],[null,null,null,"5"]])"},
        RoundTrip{"KeysCompareByBytes", R"([{"\u00e9":"1","z":"2","Z":"3"," a":"4","a ":"5"}])",
                  R"([[" a","Z","a ","z","\u00e9"],["4","3","5","2","1"]])"},
        RoundTrip{"EscapedKeysAreTheSameKey", R"([{"a":"1"},{"\u0061":"2"}])", R"([["a"],["1"],["2"]])"},
        RoundTrip{"LastOfRepeatedKeysWins", R"([{"a":"first","b":"1","a":"second"},{"b":"2","b":null}])",
                  R"([["a","b"],["second","1"]])"},
        RoundTrip{"RepeatedNewKeysMakeOneColumn", R"([{"k":"1"},{"n":"x","m":"y","n":"z"}])",
                  R"([["k","m","n"],["1"],[null,"y","z"]])"},
        RoundTrip{"RepeatedKeysKeepTheirNumbers", R"([{"a":1,"b":2.5,"a":3,"c":true},{"x":"1"}])",
                  R"([["a","b","c","x"],["3","2.5","true"],[null,null,null,"1"]])"},
        RoundTrip{"EscapedKeysNameTheirColumns", R"([{"\u0062\"q":"1","a\\b":"2"},{"b\"q":"3"}])",
                  R"([["a\\b","b\"q"],["2","1"],[null,"3"]])"},
        RoundTrip{"BlanksAroundEverything", "[ { \"a\" : \"x\" ,\n\t\"b\" : 1 } ,\r\n {\"a\":\"y\" } ]",
                  R"([["a","b"],["x","1"],["y"]])"},
        RoundTrip{"NumberTexts",
                  R"([{"n":0.1},{"n":3},{"n":1e21},{"n":2.5e-7},{"n":100.0},{"n":0.0},{"n":-0},
                     {"n":18446744073709551615},{"n":-9223372036854775808},{"n":1e16},{"n":0.00001}])",
                  R"([["n"],["0.1"],["3"],["1e+21"],["2.5e-7"],["100.0"],["0.0"],["0"],
                      ["18446744073709551615"],["-9223372036854775808"],["1e+16"],["0.00001"]])"},
        RoundTrip{"NonObjectElementsLeaveEmptyRows", R"([1,{"a":2}])", R"([["a"],[],["2"]])"},
        RoundTrip{"EveryNonObjectKind", R"([{"a":"top"},"text",null,[1,2],true,3.5,{},{"a":"end"}])",
                  R"([["a"],["top"],[],[],[],[],[],[],["end"]])"},
        RoundTrip{"EmptyAndNullValuesLeaveNoCell", R"([{"a":"","b":null,"c":"kept"}])",
                  R"([["a","b","c"],[null,null,"kept"]])"},
        RoundTrip{"DeepValuesLeaveNoCell", R"([{"a":{"x":{"y":[1,{"z":2}]}},"b":[[1],[2,[3]]],"c":"ok","d":{}}])",
                  R"([["a","b","c","d"],[null,null,"ok"]])"},
        RoundTrip{"EmptyKeyHasNoHeaderCell", R"([{"":"v","a":"w"}])", R"([[null,"a"],["v","w"]])"},
        RoundTrip{"TextsStayTextsUnchanged",
                  R"([{"f":"=1+1","s":"  padded  ","u":"\u00e9\u4e2d\ud83d\ude00","n":"0042","l":"a\nb"}])",
                  R"([["f","l","n","s","u"],["=1+1","a\nb","0042","  padded  ","\u00e9\u4e2d\ud83d\ude00"]])"},
        RoundTrip{"ControlCharactersInExcelEscapes", R"([{"t":"a\u0001b","z":"x\u0000y"}])",
                  R"([["t","z"],["a_x0001_b","x_x0000_y"]])"},
        RoundTrip{"BooleansAsWords", R"([{"t":true,"f":false}])", R"([["f","t"],["false","true"]])"},
        RoundTrip{"EmptyArrayGivesEmptySheet", "[]", "[]"}, RoundTrip{"NullGivesEmptySheet", "null", "[]"},
        RoundTrip{"ObjectGivesEmptySheet", R"({"a":"1"})", "[]"}, RoundTrip{"EmptyObjectGivesEmptySheet", "{}", "[]"},
        RoundTrip{"TextGivesEmptySheet", R"("rows")", "[]"}, RoundTrip{"NumberGivesEmptySheet", "5", "[]"},
        RoundTrip{"BooleanGivesEmptySheet", "true", "[]"},
        RoundTrip{"ArrayOfNonObjectsGivesEmptySheet", "[1,2,null]", "[]"}),
    [](const auto& info) { return std::string(info.param.label); });

// ------------------------------------------------------------ texts the sheet's XML must escape

// A key and a value that must read back unchanged: the sheet stays
// well-formed XML (openpyxl refuses it otherwise) and a reader that decodes
// the "_xHHHH_" escapes, as Excel does, shows the text as it was sent.
struct ExactText {
  const char* label;
  std::string key;
  std::string value;
};
void PrintTo(const ExactText& c, std::ostream* os) { *os << c.label; }

class WorkbookTexts : public WorkbookTest, public ::testing::WithParamInterface<ExactText> {};

// A previous workbook first, so each case also replaces one.
TEST_P(WorkbookTexts, ReadBackUnchanged) {
  expect_null(append(R"([{"previous":"workbook"}])"));
  // Built through json and dumped, so control characters and NUL reach the parser as JSON escapes.
  json rows = json::array({json::object({{GetParam().key, GetParam().value}})});
  expect_null(append(rows.dump()));
  json got = read_workbook(workbook());
  // texts holds the header row and then the value row, as the reader decodes them.
  EXPECT_EQ(got["texts"], json::array({json::array({GetParam().key}), json::array({GetParam().value})}));
  EXPECT_EQ(got["non_text"], json::array());
}

// Built around a NUL, which a string literal would end at.
std::string nul(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(1, '\0') + std::string(after);
}

// Look-alikes of the _xHHHH_ form, in either hex case and back to back, must read back as sent,
// while near misses such as _X0041_ or _x041_ stay plain text. EscapesAtTheLimit puts 32767
// characters in both the key (32766 k plus one U+FFFF) and the value (32759 v, a NUL and seven
// characters).
INSTANTIATE_TEST_SUITE_P(
    Table, WorkbookTexts,
    ::testing::Values(
        ExactText{"NonCharacterFFFFInAValue", "a", "x\uffffy"}, ExactText{"NonCharacterFFFEInAKey", "k\ufffe", "v"},
        ExactText{"BothAtTheEnds", "\uffff", "\ufffex\uffff"},
        ExactText{"NonCharactersXmlAllows", "\ufdd0\ufdef", "\U0001fffe\U0010ffff"},
        ExactText{"ReplacementCharacter", "a", "\ufffd"},
        ExactText{"ControlCharacters", "k\x01", "a\x01\x1f\x7f\x0b\x0c"},
        ExactText{"CarriageReturnKept", "a", "line\r\nnext\rend"}, ExactText{"Nul", "k", nul("x", "y")},
        ExactText{"TextThatLooksLikeAnEscape", "a", "_x0041_"}, ExactText{"KeyThatLooksLikeAnEscape", "_x0041_", "v"},
        ExactText{"EscapedUnderscoreLookalike", "a", "_x005F_x0041_"},
        ExactText{"LowerCaseHex", "a", "_x00e9_ and _xabcd_"}, ExactText{"LookalikesBackToBack", "a", "_x0041__x0042_"},
        ExactText{"LookalikeBeforeAControlCharacter", "a", "_x0041\x01"},
        ExactText{"LookalikeBeforeANul", "a", nul("_x0041", "")}, ExactText{"LookalikeBeforeFFFF", "a", "_x0041\uffff"},
        ExactText{"EscapesAtTheLimit", std::string(32'766, 'k') + "\uffff", nul(std::string(32'759, 'v'), "_x0041_")},
        ExactText{"EscapesPastTheFirstWords", "0123456789abcdef\ufffe",
                  "0123456789abcdef_x0041_ ghijklmn\uffff qrstuvwx\x01"},
        ExactText{"NotEscapesLeftAlone", "a", "_x004G_ _X0041_ _x041_ x0041_ _x0041"}),
    [](const auto& info) { return std::string(info.param.label); });

// ------------------------------------------------------------ limits

std::string keys_object(int count, const std::string& value = "v") {
  // Keys k00000, k00001 and on are padded to five digits so byte order equals number order, and
  // key k16384 is the 16385th column.
  std::string s = "{";
  // Room for 'k', five digits and the terminating NUL.
  char key[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(key, sizeof key, "k%05d", i);
    // A comma before every key but the first.
    s += (i ? ",\"" : "\"") + std::string(key) + "\":\"" + value + "\"";
  }
  return s + "}";
}

std::string repeat(const std::string& unit, std::size_t times) {
  std::string s;
  s.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += unit;
  return s;
}

// data = [first, 1048574 numbers, last]: `last` lands on row 1,048,577.
std::string rows_to_the_limit(const std::string& last) {
  // The first element puts the header on row 1 and its values on row 2; 1048574 zeros take rows 3
  // to 1048576, so last lands on row 1048577, one past the sheet's last row.
  std::string s = "[{\"a\":\"1\"}";
  // Each ",0" is two bytes.
  s.reserve(2 * 1'048'576 + 64);
  for (int i = 0; i < 1'048'574; ++i) s += ",0";
  return s + "," + last + "]";
}

struct Limit {
  const char* label;
  std::function<std::string()> data;
  const char* failure;  // nullptr: accepted
};
void PrintTo(const Limit& c, std::ostream* os) { *os << c.label; }

class WorkbookLimits : public WorkbookTest, public ::testing::WithParamInterface<Limit> {};

// The previous workbook's bytes are kept to show that a refusal leaves the file byte for byte as
// it was.
TEST_P(WorkbookLimits, CheckedBeforeAnyWrite) {
  expect_null(append(R"([{"previous":"workbook"}])"));
  std::string before = file_bytes(workbook());
  auto result = append(GetParam().data());
  if (GetParam().failure == nullptr) {
    expect_null(result);
    EXPECT_NE(file_bytes(workbook()), before);
  } else {
    expect_error(result, GetParam().failure);
    EXPECT_EQ(file_bytes(workbook()), before);
  }
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{std::string(kUnit) + ".xlsx"});
}

const std::string kLongValue(40'000, 'x');

// Limits are 32767 characters per text, 16384 columns and 1048576 rows. Length counts characters
// after JSON decoding: 32767 é of two bytes each pass, 32768 fail. Empty and null values make no
// cell and meet no limit, but a long key still sits in the header. The header is checked before
// any data row, and within it the lowest column decides which error is given.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkbookLimits,
    ::testing::Values(
        Limit{"ValueOf40000Characters", [] { return "[{\"a\":\"ok\"},{\"a\":\"" + kLongValue + "\"}]"; },
              kTextTooLongText.data()},
        Limit{"KeyOf40000Characters", [] { return "[{\"" + kLongValue + "\":\"v\"}]"; }, kTextTooLongText.data()},
        Limit{"LongKeyWithEmptyValueStillInHeader", [] { return "[{\"" + kLongValue + "\":\"\"}]"; },
              kTextTooLongText.data()},
        Limit{"LongValueUnderEmptyKey", [] { return "[{\"\":\"" + kLongValue + "\"}]"; }, kTextTooLongText.data()},
        Limit{"CharactersNotBytesAccepted", [] { return "[{\"a\":\"" + repeat("\u00e9", 32'767) + "\"}]"; }, nullptr},
        Limit{"CharactersNotBytesRefused", [] { return "[{\"a\":\"" + repeat("\u00e9", 32'768) + "\"}]"; },
              kTextTooLongText.data()},
        Limit{"NulCountsAsOneCharacter", [] { return "[{\"a\":\"" + std::string(32'766, 'x') + "\\u0000\"}]"; },
              nullptr},
        Limit{"NulPastTheLimit", [] { return "[{\"a\":\"" + std::string(32'767, 'x') + "\\u0000\"}]"; },
              kTextTooLongText.data()},
        Limit{"EscapesCountAsTheirCharacters",
              [] {
                return "[{\"" + repeat("_x0041_\\u0001\uffff", 3'640) + "\":\"" + repeat("\\u0000", 32'767) + "\"}]";
              },
              nullptr},
        Limit{"EmptyTextNeverTested", [] { return "[{\"a\":\"\",\"b\":null}]"; }, nullptr},
        Limit{"Keys16384Accepted", [] { return "[" + keys_object(16'384) + "]"; }, nullptr},
        Limit{"Keys16385Refused", [] { return "[" + keys_object(16'385) + "]"; }, kCellOutOfRangeText.data()},
        Limit{"Keys16385WithEmptyValuesRefusedAtHeader", [] { return "[" + keys_object(16'385, "") + "]"; },
              kCellOutOfRangeText.data()},
        Limit{"EmptyKeyPastTheLastColumnWithEmptyValue", [] { return "[" + keys_object(16'384) + ",{\"\":\"\"}]"; },
              nullptr},
        Limit{"EmptyKeyPastTheLastColumnWithValue", [] { return "[" + keys_object(16'384) + ",{\"\":\"x\"}]"; },
              kCellOutOfRangeText.data()},
        Limit{"HeaderCheckedBeforeEarlierRows",
              [] { return "[{\"a\":\"" + kLongValue + "\"}," + keys_object(16'385) + "]"; },
              kCellOutOfRangeText.data()},
        Limit{"LowestColumnDecidesInTheHeader",
              [] {
                // A key of 40000 'a' sorts before every kNNNNN key, so it takes column 1 and its
                // length is found before column 16385 runs out of range.
                std::string long_key(40'000, 'a');
                return "[" + keys_object(16'385).insert(1, "\"" + long_key + "\":\"v\",") + "]";
              },
              kTextTooLongText.data()},
        Limit{"RowPastTheLimitRefused", [] { return rows_to_the_limit(R"({"a":"x"})"); }, kCellOutOfRangeText.data()},
        Limit{"RowPastTheLimitWithOnlyEmptyValues", [] { return rows_to_the_limit(R"({"a":"","b":null})"); }, nullptr},
        Limit{"NonObjectPastTheLimit", [] { return rows_to_the_limit("\"text\""); }, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// ------------------------------------------------------------ names and folders

class WorkbookBadName : public WorkbookTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(WorkbookBadName, RefusedBeforeAnyFolder) {
  // Names are checked before any folder is made: the data home must not exist afterwards.
  expect_error(append(R"([{"a":"1"}])", GetParam()), kInvalidUnitNameText);
  EXPECT_FALSE(fs::exists(data_home()));
}

// Empty and dot names, path separators, the characters <>:"|?*, a NUL and a tab.
INSTANTIATE_TEST_SUITE_P(Table, WorkbookBadName,
                         ::testing::Values("", ".", "..", "a\\b", "a/b", "a:b", "../outside", "a<b>", "a|b", "a?", "a*",
                                           "a\"b", std::string("a\0b", 3), "tab\t"));

TEST_F(WorkbookTest, SecondCallReplacesTheFirst) {
  expect_null(append(R"([{"a":"1","b":"2"},{"a":"3"}])"));
  expect_null(append(R"([{"c":"only"}])"));
  EXPECT_EQ(read_workbook(workbook())["rows"], json::parse(R"([["c"],["only"]])"));
}

TEST_F(WorkbookTest, NameIsUsedAsReceived) {
  // Spaces and a trailing dot are kept as given in the file name.
  expect_null(append(R"([{"a":"1"}])", " Acme. "));
  EXPECT_TRUE(fs::exists(folder() / " Acme. .xlsx"));
}

// The longest name is the one whose report file name ("_Report.xlsx" added)
// still fits 255 bytes; a longer one is refused before any file is touched.
TEST_F(WorkbookTest, NameAsLongAsItsReportFileNameAllows) {
  // 243 n plus the 12 bytes of "_Report.xlsx" make 255; the second append shows replacing works at
  // that length, and one more n is refused.
  std::string longest(255 - 12, 'n');
  expect_null(append(R"([{"a":"1"}])", longest));
  expect_null(append(R"([{"a":"2"}])", longest));
  EXPECT_EQ(read_workbook(workbook(longest))["rows"], json::parse(R"([["a"],["2"]])"));
  expect_error(append(R"([{"a":"3"}])", longest + "n"), kInvalidUnitNameText);
  EXPECT_FALSE(fs::exists(workbook(longest + "n")));
}

TEST_F(WorkbookTest, FolderThatCannotBeCreated) {
  // A plain file at the data home makes folder creation fail with ENOTDIR; the error is the
  // system's text alone.
  testing::write_file(data_home(), "a file where the data folder should be");
  expect_error(append("[]"), "Not a directory (os error 20)");
}

TEST_F(WorkbookTest, UnknownDataFolder) {
  // With neither XDG_DATA_HOME nor HOME set there is no data folder, and the error says so before
  // any write.
  ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  expect_error(append("[]"), "unknown path");
}

TEST_F(WorkbookTest, ReadOnlyWorkbookIsNotReplaced) {
  expect_null(append(R"([{"a":"1"}])"));
  std::string before = file_bytes(workbook());
  // Read-only for everyone: replacing is refused with EACCES and the bytes stay; once owner write
  // is back, the same call works.
  fs::permissions(workbook(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  expect_error(append(R"([{"a":"2"}])"), "Permission denied (os error 13)");
  EXPECT_EQ(file_bytes(workbook()), before);
  fs::permissions(workbook(), fs::perms::owner_write, fs::perm_options::add);
  expect_null(append(R"([{"a":"2"}])"));
}

TEST_F(WorkbookTest, LockedWorkbookIsNotReplacedUntilReleased) {
  expect_null(append(R"([{"a":"1"}])"));
  std::string before = file_bytes(workbook());
  // Another process holds the workbook locked, as a spreadsheet program does.
  int ready[2], release[2];
  // ready tells the parent whether the child holds the lock (y) or not (n); release keeps the
  // child, and so the lock, alive until the parent writes.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The fcntl lock belongs to the child; F_SETLK does not wait, and the zeroed l_start and l_len
    // cover the whole file.
    int fd = ::open(workbook().c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    char c = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 'y' : 'n';
    // _exit keeps the child from running the parent's gtest teardown and atexit handlers.
    if (::write(ready[1], &c, 1) != 1 || ::read(release[0], &c, 1) < 0) ::_exit(1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // With the lock held elsewhere the append fails with EAGAIN and the file keeps its bytes.
  expect_error(append(R"([{"a":"2"}])"), "Resource temporarily unavailable (os error 11)");
  EXPECT_EQ(file_bytes(workbook()), before);
  // Once the child exits its lock is gone and the same append goes through.
  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  ::waitpid(holder, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  expect_null(append(R"([{"a":"2"}])"));
  EXPECT_EQ(read_workbook(workbook())["rows"], json::parse(R"([["a"],["2"]])"));
}

// ------------------------------------------------------------ failed writes

// Descriptors of this process that lead to deleted files: each keeps its
// file's space taken until it is closed.
std::size_t deleted_files_held() {
  // Counts links in /proc/self/fd whose target ends in " (deleted)", the form the kernel gives an
  // unlinked file still open; more than 10 characters means a path precedes the suffix.
  std::size_t n = 0;
  std::error_code ec;
  // If the fd folder cannot be opened, ec is set, the loop is empty and the count is 0.
  for (auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    std::string target = fs::read_symlink(e.path(), link_ec).string();
    if (!link_ec && target.size() > 10 && target.ends_with(" (deleted)")) ++n;
  }
  return n;
}

// Rows whose texts do not compress much, so that every file of the write
// (the sheet's scratch files and the package) grows past the limit.
std::string rows_of_noise(int count) {
  std::string rows = "[";
  // Fixed start so the data is the same each run; three shift-and-xor steps scramble x before each
  // 16-digit chunk.
  std::uint64_t x = 88172645463325252ULL;
  for (int r = 0; r < count; ++r) {
    rows += r ? ",{" : "{";
    for (const char* key : {"\"a\":\"", ",\"b\":\""}) {
      rows += key;
      // Four 16-digit hex chunks make each value 64 characters.
      for (int i = 0; i < 4; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(x));
        rows += hex;
      }
      rows += "\"";
    }
    rows += "}";
  }
  return rows + "]";
}

// A disk that fills up during the write: the data folder on a small file
// system of its own (a tmpfs, mounted in a mount namespace of a child
// process, so nothing outside the test sees it). The writer fails midway,
// and what it still held open would keep the space taken.
class WorkbookDiskFull : public WorkbookTest, public ::testing::WithParamInterface<int> {
 protected:
  // Runs `body` in a child whose data folder holds `kib` KiB; answers
  // what the child wrote to its pipe, or why it could not run.
  std::string in_small_folder(int kib, const std::function<std::string()>& body) {
    fs::create_directories(folder().parent_path());
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
      ::close(out[0]);
      std::string report;
      // Size in KiB and mode 0700 for the tmpfs mount.
      std::string size = "size=" + std::to_string(kib) + "k,mode=0700";
      // The new mount namespace is made private recursively first, so the tmpfs mount stays out of
      // the parent's namespace; any failure becomes a skip text instead of an error.
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", folder().parent_path().c_str(), "tmpfs", 0, size.c_str()) != 0) {
        report = std::string("skip: cannot mount a small file system here: ") + std::strerror(errno);
      } else {
        report = body();
      }
      // The child writes its report and leaves with _exit, so its copy of gtest state is never
      // torn down.
      if (::write(out[1], report.data(), report.size()) < 0) ::_exit(2);
      ::_exit(0);
    }
    ::close(out[1]);
    std::string report;
    char buf[512];
    // Reads until EOF, which comes once the child exits; the parent closed its own write end above
    // so that EOF can come.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return report;
  }
};

TEST_P(WorkbookDiskFull, ReleasesEverythingItHeldAndKeepsThePreviousWorkbook) {
  // 8000 rows of 128 random hex characters, far more than the 64, 160 or 320 KiB of the mount, so
  // the big write runs out of space.
  std::string rows = rows_of_noise(8000);
  std::string report = in_small_folder(GetParam(), [&] {
    std::ostringstream r;
    auto previous = append(R"([{"a":"previous"}])");
    r << "previous written: " << (previous.is_error() ? previous.error_text() : "yes") << "\n";
    std::string before = file_bytes(workbook());
    // Baseline of deleted-but-open files, so only those left by the failed write count.
    const std::size_t held = deleted_files_held();
    auto full = append(rows);
    r << "big write failed: " << (full.is_error() ? "yes" : "no") << "\n";
    r << "deleted files still held: " << deleted_files_held() - held << "\n";
    r << "previous workbook unchanged: " << (file_bytes(workbook()) == before ? "yes" : "no") << "\n";
    r << "workbook folder:";
    for (const auto& n : names_in(folder())) r << " " << n;
    r << "\ndata folder:";
    for (const auto& n : names_in(folder().parent_path())) r << " " << n;
    // With the space given back, the smaller write that follows fits.
    auto smaller = append(R"([{"a":"smaller"}])");
    r << "\nsmaller write: " << (smaller.is_error() ? smaller.error_text() : "yes") << "\n";
    return r.str();
  });
  // A report starting with "skip: " means the mount failed, and the test is skipped with that
  // text.
  if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report;
  // The data folder holds only the workbook folder, and that only the workbook: no scratch file
  // survives the failure.
  EXPECT_EQ(report, "previous written: yes\n"
                    "big write failed: yes\n"
                    "deleted files still held: 0\n"
                    "previous workbook unchanged: yes\n"
                    "workbook folder: " + std::string(kUnit) + ".xlsx\n"
                    "data folder: " + kWorkbookFolderName + "\n"
                    "smaller write: yes\n");
}

INSTANTIATE_TEST_SUITE_P(Sizes, WorkbookDiskFull, ::testing::Values(64, 160, 320),
                         [](const auto& info) { return std::to_string(info.param) + "KiB"; });

// ------------------------------------------------------------ killed mid-write

// Whether `pid` has a file open inside `folder` (the workbook being written).
bool writing_into(pid_t pid, const fs::path& folder) {
  // A descriptor whose target starts with folder/ means the write has begun; once the process is
  // gone its fd folder is too, ec catches that and false is returned.
  std::error_code ec;
  std::string prefix = folder.string() + "/";
  for (auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    auto target = fs::read_symlink(e.path(), link_ec);
    if (!link_ec && target.string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

class WorkbookKilled : public WorkbookTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WorkbookKilled, MidWriteLeavesThePreviousWorkbook) {
  // true: a workbook exists before the killed write; false: none does.
  const bool had_workbook = GetParam();
  if (had_workbook) expect_null(append(R"([{"a":"previous"},{"a":"workbook"}])"));
  // folder() exists in both cases so writing_into has a prefix to match and names_in can list it.
  fs::create_directories(folder());
  std::string before = had_workbook ? file_bytes(workbook()) : "";

  // 250000 rows of ten columns make a write long enough for the parent to catch while a file is
  // open.
  std::string big = "[";
  for (int r = 0; r < 250'000; ++r) {
    big += (r ? ",{" : "{");
    for (int k = 0; k < 10; ++k) {
      big += (k ? ",\"col" : "\"col") + std::to_string(k) + "\":\"value " + std::to_string(r * 10 + k) + "\"";
    }
    big += "}";
  }
  big += "]";
  // Built before fork, so the child starts writing at once.
  Json doc(big);

  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    auto r = append_to_excel(kUnit, doc.args, doc.places);
    ::_exit(r.is_error() ? 2 : 0);
  }
  bool seen = false;
  int status = 0;
  // Polls the child's descriptors until one leads into folder(), then kills it; if the child ends
  // first, WNOHANG lets waitpid reap it and seen stays false.
  for (;;) {
    if (writing_into(writer, folder())) {
      seen = true;
      ::kill(writer, SIGKILL);
      break;
    }
    if (::waitpid(writer, &status, WNOHANG) == writer) break;
  }
  // Reaps the killed child so its status can show the signal.
  if (seen) ::waitpid(writer, &status, 0);
  ASSERT_TRUE(seen) << "the writer finished before it could be interrupted";
  ASSERT_TRUE(WIFSIGNALED(status));

  // Over an older workbook its bytes and rows survive and nothing else is in the folder; with no
  // older workbook the folder is left empty.
  if (had_workbook) {
    EXPECT_EQ(file_bytes(workbook()), before);
    EXPECT_EQ(read_workbook(workbook())["rows"], json::parse(R"([["a"],["previous"],["workbook"]])"));
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{std::string(kUnit) + ".xlsx"});
  } else {
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WorkbookKilled, ::testing::Values(true, false), [](const auto& info) {
  return std::string(info.param ? "OverAnOlderWorkbook" : "FirstWorkbook");
});

}  // namespace
}  // namespace tessarine::commands
