#include "shell/plugins/credentials.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "plugin_test_support.hpp"

namespace tessarine::shell::plugins {
namespace {

using nlohmann::json;
using test::describe;
using test::json_call;

// These run against a real Secret Service. tests/unit-shell/credentials.sh
// starts a private D-Bus session with gnome-keyring and sets TESSARINE_KEYRING=1;
// anywhere else they skip, so that no test touches the user's own keyring.
bool keyring_session() {
  const char* v = std::getenv("TESSARINE_KEYRING");
  return v != nullptr && std::string_view(v) == "1";
}

class CredentialStoreKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keyring_session()) GTEST_SKIP() << "needs the private keyring session of credentials.sh";
  }
  InvokeResult call(const std::string& command, json args = json::object()) {
    return plugin_.invoke(json_call(command, std::move(args)));
  }
  CredentialsPlugin plugin_;
};

TEST_F(CredentialStoreKeyring, StoresReadsReplacesAndClearsTheToken) {
  ASSERT_EQ(describe(call("clear")), "value: null");
  EXPECT_EQ(describe(call("load")), "value: null");
  EXPECT_EQ(describe(call("save", {{"token", "hv_live_first token ü"}})), "value: null");
  EXPECT_EQ(describe(call("load")), "value: \"hv_live_first token ü\"");
  // A second save replaces the entry rather than adding one.
  EXPECT_EQ(describe(call("save", {{"token", "hv_live_second"}})), "value: null");
  EXPECT_EQ(describe(call("load")), "value: \"hv_live_second\"");
  // Another plugin (a later run of the host) reads the same entry.
  CredentialsPlugin later;
  EXPECT_EQ(describe(later.invoke(json_call("load", json::object()))), "value: \"hv_live_second\"");
  EXPECT_EQ(describe(call("clear")), "value: null");
  EXPECT_EQ(describe(call("load")), "value: null");
  EXPECT_EQ(describe(call("clear")), "value: null");
}

TEST_F(CredentialStoreKeyring, BadTokensAreRefusedAndKeepTheStoredOne) {
  ASSERT_EQ(describe(call("save", {{"token", "hv_live_kept"}})), "value: null");
  const char* refusal = "error: invalid args `token` for command `save`: the token must be a non-empty text without NUL bytes";
  EXPECT_EQ(describe(call("save", {{"token", ""}})), refusal);
  EXPECT_EQ(describe(call("save", {{"token", std::string("a\0b", 3)}})), refusal);
  EXPECT_EQ(describe(call("save", {{"token", 5}})), "error: invalid args `token` for command `save`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(describe(call("save")), "error: invalid args `token` for command `save`: command save missing required key token");
  EXPECT_EQ(describe(call("load")), "value: \"hv_live_kept\"");
  EXPECT_EQ(describe(call("clear")), "value: null");
}

// A Secret Service that holds its name on the bus but never answers, as a
// keyring waiting on a prompt nobody sees: credentials.sh stops the daemon
// with SIGSTOP and sets TESSARINE_KEYRING=stalled.
TEST(CredentialStoreStalled, GivesUpWithAText) {
  const char* v = std::getenv("TESSARINE_KEYRING");
  if (v == nullptr || std::string_view(v) != "stalled") GTEST_SKIP() << "needs the stalled keyring of credentials.sh";
  CredentialsPlugin plugin(std::chrono::milliseconds(300));
  EXPECT_EQ(describe(plugin.invoke(json_call("load", json::object()))),
            "error: credential store unavailable: no answer within 300 ms");
  EXPECT_EQ(describe(plugin.invoke(json_call("save", {{"token", "hv_live_x"}}))),
            "error: credential store unavailable: no answer within 300 ms");
}

// No Secret Service at all: a bus address that leads nowhere and no display
// to autolaunch one from. Every command must fail with a text, not wait.
class CredentialStoreWithoutService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Inside the keyring session this process already holds a bus connection.
    if (keyring_session()) GTEST_SKIP() << "runs outside the keyring session";
    env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessarine-no-bus");
    env_.unset("DISPLAY");
  }
  test::ScopedEnv env_;
};

TEST_F(CredentialStoreWithoutService, EveryCommandFailsWithAText) {
  CredentialsPlugin plugin;
  for (auto [command, args] : {std::pair<const char*, json>{"load", json::object()},
                               {"save", {{"token", "hv_live_x"}}},
                               {"clear", json::object()}}) {
    auto r = plugin.invoke(json_call(command, args));
    ASSERT_TRUE(r.is_error()) << command << ": " << describe(r);
    EXPECT_EQ(r.error_text().rfind(kCredentialStoreUnavailable, 0), 0u) << r.error_text();
    EXPECT_EQ(r.error_text().find("hv_live_x"), std::string::npos) << "the token must not show in errors";
  }
}

TEST(CredentialsPlugin, KnowsItsThreeCommands) {
  CredentialsPlugin plugin;
  for (const char* c : {"load", "save", "clear"}) EXPECT_TRUE(plugin.has_command(c)) << c;
  EXPECT_FALSE(plugin.has_command("dump"));
}

}  // namespace
}  // namespace tessarine::shell::plugins
