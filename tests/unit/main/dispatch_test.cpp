// The workbook commands reached through dispatch_command, as both front ends
// reach them: argument reading and numbers JSON.stringify writes past 64 bits.

#include <gtest/gtest.h>

#include <future>

#include "app_config.hpp"
#include "main/commands/append_to_excel.hpp"
#include "main/dispatch.hpp"
#include "shell/task_pool.hpp"
#include "support/workbook_fixture.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ScopedEnv;
using testing::TempFolder;

// Runs commands through dispatch_command exactly as the front ends do, with XDG_DATA_HOME and HOME
// pointed into a fresh temporary folder so that workbooks land where workbook() looks.
class NativeDispatch : public ::testing::Test {
 protected:
  // dispatch_command answers through a callback that may run on pool_; the promise turns this into
  // a blocking call, and get() waits until the callback has stored the result. EXPECT_TRUE checks
  // that the command name was recognised.
  shell::InvokeResult call(std::string_view command, std::string args) {
    std::promise<shell::InvokeResult> answer;
    bool handled = dispatch_command(
        command, std::move(args), [&](shell::InvokeResult r) { answer.set_value(std::move(r)); }, pool_);
    EXPECT_TRUE(handled);
    return answer.get_future().get();
  }
  fs::path workbook(const std::string& name) const {
    // Example: workbook("U") is <temp>/data/<config::kIdentifier>/<kWorkbookFolderName>/U.xlsx,
    // which matches the data home set by data_home_.
    return temp_.path() / "data" / config::kIdentifier / commands::kWorkbookFolderName / (name + ".xlsx");
  }

  TempFolder temp_;
  // Declared after temp_ so that temp_.path() is ready when these initialize.
  ScopedEnv data_home_{"XDG_DATA_HOME", (temp_.path() / "data").string()};
  ScopedEnv home_{"HOME", (temp_.path() / "home").string()};
  shell::TaskPool pool_{2};
};

TEST_F(NativeDispatch, WholeNumbersPast64BitsAreWrittenAsDoubles) {
  auto r =
      call("append_to_excel", R"({"projectName":"Wide","data":[{"a":20000000000000000000,"b":18446744073709551615,)"
                              R"("c":-9223372036854775809,"d":"keep \u00e9","e":-0}]})");
  ASSERT_TRUE(r.is_value()) << r.error_text();
  EXPECT_EQ(
      testing::read_workbook(workbook("Wide"))["rows"],
      json::parse(
          R"([["a","b","c","d","e"],["2e+19","18446744073709551615","-9.223372036854776e+18","keep \u00e9","0"]])"));
}

// Bodies the page sends that are read as JSON.parse reads them: half a
// surrogate pair (JSON.stringify writes it as an escape) as U+FFFD, and of
// repeated keys the last, with or without numbers past 64 bits.
struct RowsCase {
  const char* label;
  const char* args;
  const char* rows;  // the workbook "U" as read_xlsx.py prints its rows
};
void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.label; }

class NativeDispatchRows : public NativeDispatch, public ::testing::WithParamInterface<RowsCase> {};

// Every body here succeeds; only the cells read back from workbook "U" differ.
TEST_P(NativeDispatchRows, ReadAsThePageWroteThem) {
  auto r = call("append_to_excel", GetParam().args);
  ASSERT_TRUE(r.is_value()) << r.error_text();
  EXPECT_EQ(testing::read_workbook(workbook("U"))["rows"], json::parse(GetParam().rows));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NativeDispatchRows,
    ::testing::Values(
        RowsCase{
            "LoneSurrogates",
            R"({"projectName":"U","data":[{"a\ud800":"x\udc00y\ud800","b":"\ud83d\ude00 \ud800\ud800\udc00 \\ud800 \uDBFF"}]})",
            R"([["a\ufffd","b"],["x\ufffdy\ufffd","\ud83d\ude00 \ufffd\ud800\udc00 \\ud800 \ufffd"]])"},
        RowsCase{"LoneSurrogateBesideAWideNumber",
                 R"({"projectName":"U","data":[{"a":"\udfff","n":20000000000000000000}]})",
                 R"([["a","n"],["\ufffd","2e+19"]])"},
        RowsCase{"LastOfRepeatedDataCounts", R"({"projectName":"U","data":[{"a":"first"}],"data":[{"a":"last"}]})",
                 R"([["a"],["last"]])"},
        RowsCase{"LastOfRepeatedDataCountsWithWideNumbers",
                 R"({"data":[{"a":"first"}],"projectName":"U","data":[{"a":"last","n":20000000000000000000}]})",
                 R"([["a","n"],["last","2e+19"]])"}),
    [](const auto& info) { return std::string(info.param.label); });

// 1010 levels of nesting are accepted here, while the NestedTooDeep case below, at 1100, is
// refused. The nested array leaves the "deep" cell blank, so the first row reads only "x". b,
// first seen in the second object, takes a third column with the first two left empty.
TEST_F(NativeDispatch, DepthOnlyTheDomParserAcceptsIsStillWritten) {
  std::string deep = std::string(1010, '[') + std::string(1010, ']');
  auto r = call("append_to_excel", R"({"projectName":"U","data":[{"a":"x","deep":)" + deep + "},{\"b\":1}]}");
  ASSERT_TRUE(r.is_value()) << r.error_text();
  EXPECT_EQ(testing::read_workbook(workbook("U"))["rows"], json::parse(R"([["a","deep","b"],["x"],[null,null,"1"]])"));
}

// The unit name gets the same replacement, so the workbook file is named with U+FFFD in place of
// the lone escape.
TEST_F(NativeDispatch, LoneSurrogateInTheUnitName) {
  auto r = call("append_to_excel", R"({"projectName":"U\ud800","data":[{"a":"1"}]})");
  ASSERT_TRUE(r.is_value()) << r.error_text();
  EXPECT_TRUE(fs::exists(workbook("U\ufffd")));
}

struct ArgCase {
  const char* label;
  const char* command;
  const char* args;
  const char* failure;  // nullptr: answers null
};
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.label; }

class NativeDispatchArgs : public NativeDispatch, public ::testing::WithParamInterface<ArgCase> {};

// A failure of nullptr marks a call expected to succeed and answer JSON null; otherwise the error
// text must match character for character.
TEST_P(NativeDispatchArgs, Answer) {
  auto r = call(GetParam().command, GetParam().args);
  if (GetParam().failure == nullptr) {
    ASSERT_TRUE(r.is_value()) << r.error_text();
    EXPECT_TRUE(r.json().is_null());
  } else {
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error_text(), GetParam().failure);
  }
}

// Errors read "invalid args `<member>` for command `<command>`: <reason>". The cases pin down the
// following. data need not be an array: null, an empty array and 1 all succeed. Unknown members
// such as appHandle are ignored. projectName is looked for before data, so an empty object reports
// projectName. Escapes in member names are decoded before matching. With a repeated member only
// the last one is checked, both for its type and for the unit-name rule. A bad name fails even
// with nothing to write.
INSTANTIATE_TEST_SUITE_P(
    Table, NativeDispatchArgs,
    ::testing::Values(
        ArgCase{"EmptyArray", "append_to_excel", R"({"projectName":"U","data":[]})", nullptr},
        ArgCase{"NullData", "append_to_excel", R"({"projectName":"U","data":null})", nullptr},
        ArgCase{"SentAppHandleIgnored", "append_to_excel", R"({"projectName":"U","data":1,"appHandle":7})", nullptr},
        ArgCase{"DataAlone", "append_to_excel", R"({"data":[]})",
                "invalid args `projectName` for command `append_to_excel`: command append_to_excel missing "
                "required key projectName"},
        ArgCase{"NothingAtAll", "append_to_excel", R"({})",
                "invalid args `projectName` for command `append_to_excel`: command append_to_excel missing "
                "required key projectName"},
        ArgCase{"NoData", "append_to_excel", R"({"projectName":"U"})",
                "invalid args `data` for command `append_to_excel`: command append_to_excel missing required key data"},
        ArgCase{"NameNotText", "export_to_desktop", R"({"projectName":null})",
                "invalid args `projectName` for command `export_to_desktop`: invalid type: null, expected a string"},
        ArgCase{"PathNotText", "open_file", R"({"path":5})",
                "invalid args `path` for command `open_file`: invalid type: integer `5`, expected a string"},
        ArgCase{"EscapedArgumentName", "append_to_excel", R"({"projectN\u0061me":"U","data":[{"a":"1"}]})", nullptr},
        ArgCase{"ArgumentsInAnyOrder", "append_to_excel", R"( {"data":[{"a":"1"}] , "projectName" : "U" } )", nullptr},
        ArgCase{"LastOfRepeatedArgumentsCounts", "append_to_excel",
                R"({"projectName":"U","projectName":"a/b","data":[]})",
                "Invalid unit name: it cannot be used as a file name."},
        ArgCase{"LastOfRepeatedArgumentsCountsOverABadFirst", "append_to_excel",
                R"({"projectName":"a/b","data":[],"projectName":"U"})", nullptr},
        ArgCase{"LastOfRepeatedArgumentsCountsWithWideNumbers", "append_to_excel",
                R"({"projectName":"U","projectName":"a/b","data":[20000000000000000000]})",
                "Invalid unit name: it cannot be used as a file name."},
        ArgCase{"LastOfRepeatedArgumentsCountsOverABadFirstWithWideNumbers", "append_to_excel",
                R"({"projectName":"a/b","data":[20000000000000000000],"projectName":"U"})", nullptr},
        ArgCase{
            "LastOfRepeatedArgumentsDecidesItsType", "export_to_desktop", R"({"projectName":"U","projectName":5})",
            "invalid args `projectName` for command `export_to_desktop`: invalid type: integer `5`, expected a string"},
        ArgCase{"NameNotTextButSequence", "append_to_excel", R"({"projectName":[1],"data":[]})",
                "invalid args `projectName` for command `append_to_excel`: invalid type: sequence, expected a string"},
        ArgCase{"NameNotTextButMap", "append_to_excel", R"({"projectName":{"a":1},"data":[]})",
                "invalid args `projectName` for command `append_to_excel`: invalid type: map, expected a string"},
        ArgCase{"NameNotTextButBoolean", "append_to_excel", R"({"projectName":true ,"data":[]})",
                "invalid args `projectName` for command `append_to_excel`: invalid type: boolean `true`, expected a "
                "string"},
        ArgCase{"NameNotTextButWideInteger", "append_to_excel", R"({"projectName":18446744073709551615,"data":[]})",
                "invalid args `projectName` for command `append_to_excel`: invalid type: integer "
                "`18446744073709551615`, expected a string"},
        ArgCase{"NameNotTextButDecimal", "append_to_excel", R"({"projectName":-2.5,"data":[]})",
                "invalid args `projectName` for command `append_to_excel`: invalid type: floating point `-2.5`, "
                "expected a string"},
        ArgCase{"ArgumentsNotAMap", "append_to_excel", R"([{"projectName":"U"}])",
                "invalid args `projectName` for command `append_to_excel`: invalid type: sequence, expected a map"},
        ArgCase{"BadNameBeforeAnything", "append_to_excel", R"({"projectName":"a/b","data":[]})",
                "Invalid unit name: it cannot be used as a file name."}),
    [](const auto& info) { return std::string(info.param.label); });

// Texts the DOM parser refuses, wherever the fault sits (after `data` too):
// each call is refused in the parser's own words, named by the member where
// reading failed (none when the fault lies outside every member), and the
// workbook already there is left as it was.
struct BadJson {
  const char* label;
  std::string args;
  const char* key;  // nullptr: no member named
};
void PrintTo(const BadJson& c, std::ostream* os) { *os << c.label; }

class NativeDispatchBadJson : public NativeDispatch, public ::testing::WithParamInterface<BadJson> {};

// First stores one row so a workbook exists, then keeps its bytes to show that the refused call
// leaves them unchanged.
TEST_P(NativeDispatchBadJson, IsRefusedInTheParsersWords) {
  auto first = call("append_to_excel", R"({"projectName":"U","data":[{"a":"before"}]})");
  ASSERT_TRUE(first.is_value()) << first.error_text();
  std::string before = testing::file_bytes(workbook("U"));

  // The expected reason comes from simdjson's own DOM parser run on the same text, and ASSERT_NE
  // guards against a table entry that actually parses.
  simdjson::dom::parser dom;
  auto error = dom.parse(GetParam().args).error();
  ASSERT_NE(error, simdjson::SUCCESS) << "not a bad text";
  auto r = call("append_to_excel", GetParam().args);
  ASSERT_TRUE(r.is_error());
  std::string reason = simdjson::error_message(error);
  // With a key, the expected text is built by invalid_args in the keyed form; without one, only
  // the command is named.
  EXPECT_EQ(r.error_text(), GetParam().key ? invalid_args(GetParam().key, "append_to_excel", reason)
                                           : "invalid args for command `append_to_excel`: " + reason);
  EXPECT_EQ(testing::file_bytes(workbook("U")), before);
}

// Example: nested(3) gives "[[[]]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A fault inside a member's value names that member, even past data (appHandle, z, n) or before
// the name (BadAtomBeforeTheName names data). Other faults name no member, even when they sit
// inside data: faults in the object's own punctuation, trailing text, bad UTF-8, a raw control
// character, an unclosed text, or a text cut short.
INSTANTIATE_TEST_SUITE_P(
    Table, NativeDispatchBadJson,
    ::testing::Values(
        BadJson{"TextAfterTheArguments", R"({"projectName":"U","data":[{"a":"x"}]} x)", nullptr},
        BadJson{"SecondCloseAfterTheArguments", R"({"projectName":"U","data":[{"a":"x"}]}})", nullptr},
        BadJson{"CommaAfterTheArguments", R"({"projectName":"U","data":[{"a":"x"}]},)", nullptr},
        BadJson{"BadAtomAfterData", R"({"projectName":"U","data":[{"a":"x"}],"appHandle":tru})", "appHandle"},
        BadJson{"BadAtomDeepInAValue", R"({"projectName":"U","data":[{"a":{"deep":[1,2,nul]}}]})", "data"},
        BadJson{"BadAtomNestedAfterData", R"({"projectName":"U","data":[],"z":[1,{"q":falsey}]})", "z"},
        BadJson{"BadEscapeInAText", R"({"projectName":"U","data":[{"a":"bad \q escape"}]})", "data"},
        BadJson{"BadEscapeInAKey", R"({"projectName":"U","data":[{"bad \x key":"1"}]})", "data"},
        BadJson{"ShortUnicodeEscape", R"({"projectName":"U","data":["\u12"]})", "data"},
        BadJson{"TwoDecimalPoints", R"({"projectName":"U","data":[1.2.3]})", "data"},
        BadJson{"LeadingZero", R"({"projectName":"U","data":[01]})", "data"},
        BadJson{"LoneMinus", R"({"projectName":"U","data":[-]})", "data"},
        BadJson{"NegativeLeadingZeroAfterData", R"({"projectName":"U","data":[],"n":-01})", "n"},
        BadJson{"BeyondDoubles", R"({"projectName":"U","data":[{"a":1e400}]})", "data"},
        BadJson{"LongDecimalBeyondDoubles", R"({"projectName":"U","data":[123456789012345678901234.5e400]})", "data"},
        BadJson{"TrailingCommaInARow", R"({"projectName":"U","data":[{"a":1,}]})", "data"},
        BadJson{"TrailingCommaInTheArguments", R"({"projectName":"U","data":[],})", nullptr},
        BadJson{"MissingColon", R"({"projectName":"U","data":[{"a" 1}]})", "data"},
        BadJson{"MissingCommaInAnArray", R"({"projectName":"U","data":[1 2]})", "data"},
        BadJson{"MissingCommaBetweenArguments", R"({"projectName":"U" "data":[]})", nullptr},
        BadJson{"UnbalancedRow", R"({"projectName":"U","data":[{"a":1}})", "data"},
        BadJson{"CutShortInData", R"({"projectName":"U","data":[1,)", nullptr},
        BadJson{"UnclosedTextAfterData", R"({"projectName":"U","data":[],"x":"unclosed})", nullptr},
        BadJson{"RawControlCharacter", "{\"projectName\":\"U\",\"data\":[\"a\x01\"]}", nullptr},
        BadJson{"BadUtf8", "{\"projectName\":\"U\",\"data\":[\"\xff\"]}", nullptr},
        BadJson{"ColonAfterATextValue", R"({"projectName":"U","data":[],"x":"b":]})", nullptr},
        BadJson{"ColonAfterTheName", R"({"projectName":"U":x],"data":[]})", nullptr},
        BadJson{"NameNotReadable", R"({"projectName":"\q","data":[]})", "projectName"},
        BadJson{"BadAtomBeforeTheName", R"({"data":[nul],"projectName":"U"})", "data"},
        BadJson{"NestedTooDeep", R"({"projectName":"U","data":)" + nested(1100) + "}", "data"},
        BadJson{"Empty", "", nullptr}, BadJson{"OnlyBlanks", "  \n ", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// 1e400 has no double value. Unlike the table above, no workbook existed beforehand, and the
// failing call creates none.
TEST_F(NativeDispatch, NumberBeyondDoublesStillFails) {
  auto r = call("append_to_excel", R"({"projectName":"U","data":[{"a":1e400}]})");
  ASSERT_TRUE(r.is_error());
  EXPECT_FALSE(fs::exists(workbook("U")));
}

}  // namespace
}  // namespace tessarine
