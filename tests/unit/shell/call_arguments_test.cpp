// A call's argument text is read by one reader whichever command it goes to:
// the application commands and the plugins refuse the same faults in the
// same words, and no nesting the page sends can end the process.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "main/dispatch.hpp"
#include "support/plugin_test_support.hpp"
#include "shell/call_arguments.hpp"
#include "shell/context.hpp"
#include "shell/core.hpp"
#include "shell/plugins/sql.hpp"
#include "shell/task_pool.hpp"

namespace tessarine::shell {
namespace {

// Opens depth arrays and closes them again, e.g. nested(3) is "[[[]]]", so the rows can set an
// exact nesting depth without writing the text out by hand.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// One table row: a label that names the test case and a JSON value that is spliced unchanged into
// both a plugin call and an application command call.
struct ArgumentCase {
  const char* label;
  std::string value;  // put where both commands take any value
};

// Prints only the label, so a failing row does not dump a value that can be hundreds of kilobytes
// long.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.label; }

// Wires a real shell core to the SQL plugin and to the application command dispatcher on one
// shared pool, so plugin calls and command calls both go through handle_ipc as the page's calls
// do.
class OneArgumentReader : public test::TempHomeTest, public ::testing::WithParamInterface<ArgumentCase> {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    // Built only after the base class has set up its temporary home, and kept on the heap so the
    // core can be dropped first in TearDown.
    context_ = std::make_unique<AppContext>(build_generated_context(embedded_assets()));
    core_ = std::make_unique<ShellCore>(*context_, "tessarine://localhost", pool_);
    // The plugin gets the app data folder through a callback, not as a fixed path.
    core_->add_plugin(std::make_unique<plugins::SqlPlugin>([] { return platform::app_data_folder(); }));
    // Every call that is not a plugin call goes to dispatch_command on the same pool, and the
    // dispatcher's return value is handed back to the core unchanged.
    core_->set_command_handler([this](std::string_view name, std::string args, Respond respond) {
      return dispatch_command(name, std::move(args), std::move(respond), pool_);
    });
  }
  // Destroys the core, and with it the plugin it owns, before the base class tears down the
  // temporary home.
  void TearDown() override {
    core_.reset();
    TempHomeTest::TearDown();
  }

  // Sends one call as the local page, carrying the core's own invoke key, and blocks until the
  // reply callback has run; the promise lives on this frame, and get() keeps the frame alive until
  // set_value has been called.
  IpcReply call(const std::string& command, std::string body) {
    IpcRequest request;
    request.command = command;
    request.invoke_key = core_->invoke_key();
    request.origin = CallOrigin{.local = true, .url = "tessarine://localhost/"};
    request.body = std::move(body);
    std::promise<IpcReply> reply;
    core_->handle_ipc(std::move(request), [&reply](IpcReply r) { reply.set_value(std::move(r)); });
    return reply.get_future().get();
  }

  // Declared before context_ and core_, so it is destroyed after both of them.
  TaskPool pool_{2};
  std::unique_ptr<AppContext> context_;
  std::unique_ptr<ShellCore> core_;
};

// For each refused value, the plugin and the command must both fail with the same words, which are
// the parser's own message for that text, and a later query must still get its answer.
TEST_P(OneArgumentReader, RefusesInTheSameWordsForCommandsAndPlugins) {
  // Opens the database first, so the select below can fail only on its arguments.
  ASSERT_EQ(call("plugin:sql|load", R"({"db":"sqlite:local.db"})").status, 200);
  const std::string& value = GetParam().value;

  // The value is placed inside "values", one array and one object deeper than the value alone.
  IpcReply plugin = call("plugin:sql|select", R"({"db":"sqlite:local.db","query":"SELECT ? AS v","values":[)" +
                                                  value + "]}");
  IpcReply command = call("export_to_desktop", R"({"projectName":"U","x":)" + value + "}");

  simdjson::dom::parser parser;
  // A reference parse of the same value as member x; the assertion makes every row a text that the
  // parser itself refuses, and its message becomes the expected words.
  auto error = parser.parse(simdjson::padded_string(R"({"x":)" + value + "}")).error();
  ASSERT_NE(error, simdjson::SUCCESS) << "not a refused text";
  const std::string words = simdjson::error_message(error);
  EXPECT_TRUE(plugin.failed());
  EXPECT_EQ(plugin.body, "invalid args for command plugin:sql|select: " + words);
  EXPECT_TRUE(command.failed());
  // The member where reading failed is named.
  EXPECT_EQ(command.body, "invalid args `x` for command `export_to_desktop`: " + words);
  // The host still answers.
  EXPECT_EQ(call("plugin:sql|select", R"({"db":"sqlite:local.db","query":"SELECT 1 AS one"})").body, R"([{"one":1}])");
}

// The rows cover nesting far past the limit, exactly kMaxArgumentDepth brackets (already too deep
// once wrapped), a number one past the largest 64-bit unsigned value ahead of deep nesting, deep
// objects instead of arrays, a cut literal, and a number beyond double range.
INSTANTIATE_TEST_SUITE_P(
    Table, OneArgumentReader,
    ::testing::Values(ArgumentCase{"NestedAHundredThousandDeep", nested(100000)},
                      ArgumentCase{"NestedJustTooDeep", nested(static_cast<int>(kMaxArgumentDepth))},
                      ArgumentCase{"WideNumberThenNestedTooDeep", "[18446744073709551616," + nested(100000) + "]"},
                      ArgumentCase{"ObjectsNestedTooDeep",
                                   [] {
                                     // Builds 50000 nested objects {"a":...{"a":1}...}, with the
                                     // innermost value 1 and then 50000 closing braces.
                                     std::string s;
                                     for (int i = 0; i < 50000; ++i) s += R"({"a":)";
                                     return s + "1" + std::string(50000, '}');
                                   }()},
                      ArgumentCase{"BadAtom", "[1,tru]"}, ArgumentCase{"BeyondDoubles", "1e400"}),
    [](const auto& info) { return std::string(info.param.label); });

// A depth of 100 stays within the limit, so the same route that refuses the deep rows has to
// deliver this value whole.
TEST_F(OneArgumentReader, NestingWithinTheLimitStillReachesThePlugin) {
  ASSERT_EQ(call("plugin:sql|load", R"({"db":"sqlite:local.db"})").status, 200);
  IpcReply r = call("plugin:sql|select", R"({"db":"sqlite:local.db","query":"SELECT ? AS v","values":[)" +
                                             nested(100) + "]}");
  // The bound array comes back as one string column whose text is exactly the nested brackets that
  // were sent.
  EXPECT_EQ(r.body, R"([{"v":")" + nested(100) + R"("}])");
  // Whole numbers past 64 bits arrive as doubles, as for the commands.
  r = call("plugin:sql|select", R"({"db":"sqlite:local.db","query":"SELECT ? AS v","values":[20000000000000000000]})");
  // 20000000000000000000 is larger than the largest 64-bit unsigned value (about 1.8e19), so it is
  // read as a double and the query echoes 2e+19.
  EXPECT_EQ(r.body, R"([{"v":2e+19}])");
}

}  // namespace
}  // namespace tessarine::shell
