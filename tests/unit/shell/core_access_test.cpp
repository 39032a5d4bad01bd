// The permission check as the shell core applies it to real IPC calls: the
// context's authority decides, the plugin sees only admitted calls together
// with its global scope.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "shell/asset_table.hpp"
#include "shell/context.hpp"
#include "shell/core.hpp"
#include "shell/task_pool.hpp"

namespace tessarine::shell {
namespace {

// Answers every call with the global scope it was handed, so a test sees
// what reached the plugin.
class EchoPlugin : public Plugin {
 public:
  // Both the name and the command set are fixed when the plugin is built.
  EchoPlugin(std::string name, std::set<std::string> commands)
      : name_(std::move(name)), commands_(std::move(commands)) {}
  std::string_view name() const override { return name_; }
  // Only the names given here count as this plugin's own; a call that passes the check but names
  // another command is answered as not found, as the scope-app-index row shows.
  bool has_command(std::string_view command) const override { return commands_.contains(std::string(command)); }
  // The reply names the command and lists each global scope entry as a one-member object {key:
  // value}, so a row can read from the body exactly which scope the core handed over.
  InvokeResult invoke(const PluginCall& call) override {
    nlohmann::json allow = nlohmann::json::array();
    // With no global scope the list stays empty, which is why the sql and credentials rows expect
    // "scope":[].
    if (call.global_scope != nullptr) {
      for (const ScopeEntry& e : call.global_scope->allow) allow.push_back({{e.key, e.value}});
    }
    return InvokeResult::value({{"command", call.command}, {"scope", allow}});
  }

 private:
  std::string name_;
  std::set<std::string> commands_;
};

struct CallRow {
  std::string command;
  bool local;
  bool failed;  // answered with status 200 and the failure header
  std::string body;
};

void PrintTo(const CallRow& r, std::ostream* os) { *os << r.command << (r.local ? " local" : " remote"); }

// All rows share one core, built once for the suite, so every row runs against the same invoke key
// and the same plugins.
class CorePermissionTest : public ::testing::TestWithParam<CallRow> {
 protected:
  static void SetUpTestSuite() {
    // Heap-held through static pointers, because SetUpTestSuite is static and these objects must
    // live across every row.
    context_ = new AppContext(build_generated_context(embedded_assets()));
    pool_ = new TaskPool(2);
    core_ = new ShellCore(*context_, "tessarine://localhost", *pool_);
    // Four echo plugins stand in for fs, opener, sql and credentials; no handler for application
    // commands is set.
    core_->add_plugin(std::make_unique<EchoPlugin>("fs", std::set<std::string>{"mkdir", "write_file"}));
    core_->add_plugin(std::make_unique<EchoPlugin>("opener", std::set<std::string>{"open_url", "open_path"}));
    core_->add_plugin(std::make_unique<EchoPlugin>("sql", std::set<std::string>{"execute"}));
    // The authority has no catalogue for credentials, yet the rows below expect its local load to
    // reach the plugin and its remote load to be refused.
    core_->add_plugin(std::make_unique<EchoPlugin>("credentials", std::set<std::string>{"load"}));
  }
  // Deletes the core first, before the pool and context it was built with.
  static void TearDownTestSuite() {
    delete core_;
    delete pool_;
    delete context_;
  }

  // Carries the core's valid key and an empty object as body; a local call comes from the app's
  // own URL, a remote one from an outside https page.
  static IpcRequest request_for(const std::string& command, bool local) {
    IpcRequest request;
    request.command = command;
    request.invoke_key = core_->invoke_key();
    request.origin = CallOrigin{.local = local, .url = local ? "tessarine://localhost/" : "https://example.com/"};
    request.body = "{}";
    return request;
  }

  // Blocks on the promise until handle_ipc has called the reply callback, which may happen on a
  // pool thread.
  static IpcReply call(const std::string& command, bool local) {
    IpcRequest request = request_for(command, local);
    std::promise<IpcReply> reply;
    core_->handle_ipc(std::move(request), [&reply](IpcReply r) { reply.set_value(std::move(r)); });
    return reply.get_future().get();
  }

  static AppContext* context_;
  static TaskPool* pool_;
  static ShellCore* core_;
};

AppContext* CorePermissionTest::context_ = nullptr;
TaskPool* CorePermissionTest::pool_ = nullptr;
ShellCore* CorePermissionTest::core_ = nullptr;

// Every reply, admitted or refused, has status 200, so a refusal is told apart only by failed()
// and by the body.
TEST_P(CorePermissionTest, AnswersAsTheAuthorityDecides) {
  const CallRow& row = GetParam();
  const IpcReply reply = call(row.command, row.local);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.failed(), row.failed);
  EXPECT_EQ(reply.body, row.body);
}

// A front end that sees the headers first asks the screen; it must refuse
// exactly what the call itself would be refused, with the same answer.
TEST_P(CorePermissionTest, ScreenRefusesFromTheHeadersAsTheCallWould) {
  // The screen gets the same request the call would carry, but sees no reply callback and runs
  // nothing.
  const CallRow& row = GetParam();
  const std::optional<IpcReply> refusal = core_->screen_ipc(request_for(row.command, row.local));
  // Admitted rows must pass the screen with no answer, so a front end goes on and makes the call.
  if (!row.failed) {
    EXPECT_FALSE(refusal.has_value());
    return;
  }
  // This includes scope-app-index, which the check admits but the plugin does not know, so the
  // screen also has to know the plugin's command names.
  ASSERT_TRUE(refusal.has_value());
  const IpcReply reply = call(row.command, row.local);
  EXPECT_EQ(refusal->status, reply.status);
  EXPECT_EQ(refusal->failed(), reply.failed());
  EXPECT_EQ(refusal->body, reply.body);
}

// runs means the screen lets the call through; dropped is the bare 403 with empty body; refused is
// a failed reply that carries the refusal text.
enum class Screened { runs, dropped, refused };

// Each row gives the command name, whether the real key is sent, and the outcome the screen must
// produce.
struct ScreenRow {
  std::string label;
  std::string command;
  bool with_key;
  Screened outcome;
  std::string refusal;  // the text of a refused call
};

void PrintTo(const ScreenRow& r, std::ostream* os) { *os << r.label; }

// Each row builds its own core, so nothing is shared between rows.
class CoreScreenTest : public ::testing::TestWithParam<ScreenRow> {};

// Here application commands are screened: the handler would accept anything, and only the
// predicate decides which names exist.
TEST_P(CoreScreenTest, RefusesByKeyAndCommandName) {
  const ScreenRow& row = GetParam();
  AppContext context = build_generated_context(embedded_assets());
  TaskPool pool(1);
  ShellCore core(context, "http://127.0.0.1:1", pool);
  // The second callback names the application commands that exist; only check_system_requirements
  // is known, and the first callback is never reached by the screen.
  core.set_command_handler([](std::string_view, std::string, Respond) { return true; },
                           [](std::string_view name) { return name == "check_system_requirements"; });
  IpcRequest request;
  request.command = row.command;
  // Without the key, the request carries 64 'f' characters in place of the core's key.
  request.invoke_key = row.with_key ? core.invoke_key() : std::string(64, 'f');
  request.origin = CallOrigin{.local = true, .url = "http://127.0.0.1:1/"};
  const std::optional<IpcReply> refusal = core.screen_ipc(request);
  // The key is checked before the name: an unknown name without the key is dropped, not refused.
  ASSERT_EQ(refusal.has_value(), row.outcome != Screened::runs);
  if (!refusal) return;
  // A refusal travels as any failed call does; a drop is the bare 403.
  const IpcReply expected = row.outcome == Screened::dropped ? IpcReply{403, "text/plain; charset=utf-8", "", {}}
                                                             : to_reply(InvokeResult::error(row.refusal));
  // Status, failure flag and body must all match what the same outcome would produce on the normal
  // reply path.
  EXPECT_EQ(refusal->status, expected.status);
  EXPECT_EQ(refusal->failed(), expected.failed());
  EXPECT_EQ(refusal->body, expected.body);
}

// The empty name is written into the text as it is, which leaves two spaces in "Command  not
// found".
INSTANTIATE_TEST_SUITE_P(
    AppCommands, CoreScreenTest,
    ::testing::Values(ScreenRow{"known", "check_system_requirements", true, Screened::runs, ""},
                      ScreenRow{"known without the key", "check_system_requirements", false, Screened::dropped, ""},
                      ScreenRow{"unknown", "no_such", true, Screened::refused, "Command no_such not found"},
                      ScreenRow{"empty", "", true, Screened::refused, "Command  not found"},
                      ScreenRow{"unknown without the key", "no_such", false, Screened::dropped, ""}));

const std::string kAppDataScope =
    R"([{"path":"$APPDATA"},{"path":"$APPDATA/**"},{"path":"$APPDATA"},{"path":"$APPDATA/**"}])";

// Local calls that the main capability grants reach the echo plugin together with their plugin's
// global scope; sql and credentials have none and get []; every remote call is refused before any
// plugin sees it.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, CorePermissionTest,
    ::testing::Values(
        CallRow{"plugin:fs|mkdir", true, false, R"({"command":"mkdir","scope":)" + kAppDataScope + "}"},
        CallRow{"plugin:fs|write_file", true, false, R"({"command":"write_file","scope":)" + kAppDataScope + "}"},
        CallRow{
            "plugin:opener|open_url", true, false,
            R"({"command":"open_url","scope":[{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}]})"},
        CallRow{"plugin:sql|execute", true, false, R"({"command":"execute","scope":[]})"},
        CallRow{"plugin:credentials|load", true, false, R"({"command":"load","scope":[]})"},
        // Admitted by the check, then unknown to the plugin.
        CallRow{"plugin:fs|scope-app-index", true, true, "Command scope-app-index not found"},
        // Refused before the plugin sees it, even where the plugin has the command.
        CallRow{"plugin:opener|open_path", true, true, "Command plugin:opener|open_path not allowed by ACL"},
        CallRow{"plugin:window|close", true, true, "Command plugin:window|close not allowed by ACL"},
        CallRow{"plugin:window|set_title", true, true, "Command plugin:window|set_title not allowed by ACL"},
        CallRow{"plugin:webview|create_webview_window", true, true,
                "Command plugin:webview|create_webview_window not allowed by ACL"},
        CallRow{"plugin:fs|mkdir", false, true, "Command plugin:fs|mkdir not allowed by ACL"},
        CallRow{"plugin:sql|execute", false, true, "Command plugin:sql|execute not allowed by ACL"},
        CallRow{"plugin:credentials|load", false, true, "Command plugin:credentials|load not allowed by ACL"}));

}  // namespace
}  // namespace tessarine::shell
