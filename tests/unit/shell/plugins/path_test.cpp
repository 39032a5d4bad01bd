/*
 * Tests the path plugin's resolve_directory and join commands in a temporary home.
 * resolve_directory maps a numeric base-directory code to a folder derived from the environment
 * that TempHomeTest sets up, with the app data folder supplied by a callback. join concatenates
 * string segments with slashes. Both commands report a wrongly typed argument with the shared
 * invalid-args text.
 */
#include "shell/plugins/path.hpp"

#include <gtest/gtest.h>

#include "support/plugin_test_support.hpp"

namespace tessarine::shell::plugins {
namespace {

using nlohmann::json;
using test::describe;
using test::json_call;

class PathPluginTest : public test::TempHomeTest {
 protected:
  InvokeResult call(const std::string& command, json args) { return path_.invoke(json_call(command, std::move(args))); }
  // The data-folder callback runs when a command runs. NoHomeMeansUnknownPath unsets HOME after
  // the plugin is built and still gets the error.
  PathPlugin path_{[] { return platform::app_data_folder(); }};
};

TEST_F(PathPluginTest, AppDataIsTheDataFolder) {
  // The code resolves to data_, the folder the fixture computes. An added path is appended beneath
  // it: "projects/3" gives data_/projects/3.
  EXPECT_EQ(describe(call("resolve_directory", {{"directory", 14}})), "value: \"" + data_.string() + "\"");
  EXPECT_EQ(data_, root_ / "data" / "com.halvene.tessarine");
  EXPECT_EQ(describe(call("resolve_directory", {{"directory", 14}, {"path", "projects/3"}})),
            "value: \"" + (data_ / "projects" / "3").string() + "\"");
}

TEST_F(PathPluginTest, OtherBaseDirectories) {
  // Without the XDG overrides, the cache and config answers fall back to folders beneath HOME,
  // which is root_/home here.
  env_.unset("XDG_CONFIG_HOME");
  env_.unset("XDG_CACHE_HOME");
  auto home = (root_ / "home").string();
  // Codes 13 and 15 answer the same folder as code 14.
  EXPECT_EQ(describe(call("resolve_directory", {{"directory", 13}})), "value: \"" + data_.string() + "\"");
  EXPECT_EQ(describe(call("resolve_directory", {{"directory", 15}})), "value: \"" + data_.string() + "\"");
  EXPECT_EQ(describe(call("resolve_directory", {{"directory", 16}})),
            "value: \"" + home + "/.cache/com.halvene.tessarine\"");
  EXPECT_EQ(describe(call("resolve_directory", {{"directory", 3}})), "value: \"" + home + "/.config\"");
  EXPECT_EQ(describe(call("resolve_directory", {{"directory", 21}})), "value: \"" + home + "\"");
  EXPECT_EQ(describe(call("resolve_directory", {{"directory", 18}})), "value: \"" + home + "/Desktop\"");
}

TEST_F(PathPluginTest, UnknownCodesAndBadArgumentsAreRefused) {
  // Codes with no mapping, negative ones included, are refused by value with the code in the
  // message, not by a parse error.
  EXPECT_EQ(describe(call("resolve_directory", {{"directory", 99}})), "error: unsupported base directory 99");
  EXPECT_EQ(describe(call("resolve_directory", {{"directory", -1}})), "error: unsupported base directory -1");
  // A numeric string is not converted. The code must be a JSON number.
  EXPECT_EQ(describe(call("resolve_directory", {{"directory", "14"}})),
            "error: invalid args `directory` for command `resolve_directory`: invalid type: string \"14\", expected a base-directory code");
  EXPECT_EQ(describe(call("resolve_directory", json::object())),
            "error: invalid args `directory` for command `resolve_directory`: command resolve_directory missing required key directory");
}

TEST_F(PathPluginTest, NoHomeMeansUnknownPath) {
  // With neither XDG_DATA_HOME nor HOME set, no data folder can be derived, and the command
  // answers "unknown path" instead of a relative folder.
  env_.unset("XDG_DATA_HOME");
  env_.unset("HOME");
  EXPECT_EQ(describe(call("resolve_directory", {{"directory", 14}})), "error: unknown path");
}

struct JoinCase {
  json paths;
  const char* expected;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.paths.dump(); }

class PathJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(PathJoin, JoinsWithSlash) {
  // join needs no data folder, so the plugin is built with a null callback.
  PathPlugin plugin{nullptr};
  EXPECT_EQ(describe(plugin.invoke(json_call("join", {{"paths", GetParam().paths}}))), GetParam().expected);
}

// A trailing slash is not doubled, an empty segment adds nothing, and an absolute segment replaces
// everything before it. An empty array joins to an empty string. A non-string segment, or a string
// in place of the array, is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, PathJoin,
    ::testing::Values(JoinCase{{"/d/app", "projects", "12"}, "value: \"/d/app/projects/12\""},
                      JoinCase{{"/d/app/", "HalveneApp", "North.xlsx"}, "value: \"/d/app/HalveneApp/North.xlsx\""},
                      JoinCase{{"/d/app", "", "x"}, "value: \"/d/app/x\""},
                      JoinCase{{"/d/app", "1700_a b.pdf"}, "value: \"/d/app/1700_a b.pdf\""},
                      JoinCase{{"/d/app", "/etc"}, "value: \"/etc\""},
                      JoinCase{json::array(), "value: \"\""},
                      JoinCase{{"/d", 3}, "error: invalid args `paths` for command `join`: invalid type: integer `3`, expected a string segment"},
                      JoinCase{"/d", "error: invalid args `paths` for command `join`: invalid type: string \"/d\", expected a sequence of strings"}));

}  // namespace
}  // namespace tessarine::shell::plugins
