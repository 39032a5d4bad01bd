#include "shell/plugins/credentials.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include <gio/gio.h>
#include <signal.h>

#include <gtest/gtest.h>

#include "support/plugin_test_support.hpp"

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

// A keyring whose prompts go to a user who does not answer:
// credentials.sh starts tests/unit-shell/stalled-prompter.py as the desktop's
// password dialog and sets TESSARINE_KEYRING=prompt (a login keyring exists)
// or TESSARINE_KEYRING=no-keyring (the account has none yet).
class CredentialStorePrompt : public ::testing::Test {
 protected:
  // The plugin's silence limit here: one that a keyring on a loaded machine
  // meets (the product's own), so that only a prompt can make a call wait
  // longer than it.
  static constexpr auto kCap = std::chrono::seconds(5);
  using Clock = std::chrono::steady_clock;

  void SetUp() override {
    const char* v = std::getenv("TESSARINE_KEYRING");
    const char* log = std::getenv("TESSARINE_PROMPTER_LOG");
    const char* pid = std::getenv("TESSARINE_PROMPTER_PID");
    if (v == nullptr || log == nullptr || pid == nullptr) GTEST_SKIP() << "needs the stalled prompter of credentials.sh";
    mode_ = v;
    log_ = log;
    prompter_ = std::atoi(pid);
  }

  std::size_t prompts_shown() const {
    std::ifstream in(log_);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  // Waits until the service has put a new prompt in front of the user, or
  // the call has ended without one (then its answer says why).
  void wait_for_prompt(std::size_t before, std::future<InvokeResult>& call) const {
    while (prompts_shown() == before) {
      if (call.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready) {
        FAIL() << "the service never prompted; the call answered " << describe(call.get());
      }
    }
  }

  // What the user does with the open dialog (see stalled-prompter.py).
  void user_closes_the_dialog() const { ASSERT_EQ(kill(prompter_, SIGUSR1), 0); }
  void user_unlocks_the_keyring() const { ASSERT_EQ(kill(prompter_, SIGUSR2), 0); }

  // A call that went to the user is still waiting well after its silence
  // limit would have cut it: a clock that ran during the prompt would have
  // fired by `started` + kCap (no prompt ended before this one), and a
  // second kCap leaves the clock's watcher room on a busy machine.
  static void expect_still_waiting(std::future<InvokeResult>& call, Clock::time_point started) {
    EXPECT_EQ(call.wait_until(started + kCap * 2), std::future_status::timeout)
        << "the call was cut while the user was prompted";
  }

  // Locks the default collection through the Secret Service's own Lock.
  static void lock_default_collection() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(bus, nullptr) << error->message;
    GVariant* alias = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  "org.freedesktop.Secret.Service", "ReadAlias",
                                                  g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(alias, nullptr) << error->message;
    const gchar* path = nullptr;
    g_variant_get(alias, "(&o)", &path);
    const gchar* paths[] = {path, nullptr};
    GVariant* locked = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                   "org.freedesktop.Secret.Service", "Lock",
                                                   g_variant_new("(^ao)", paths), G_VARIANT_TYPE("(aoo)"),
                                                   G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(locked, nullptr) << error->message;
    g_variant_unref(locked);
    g_variant_unref(alias);
    g_object_unref(bus);
  }

  std::string mode_;
  std::string log_;
  pid_t prompter_ = 0;
};

TEST_F(CredentialStorePrompt, ReadingALockedKeyringAsksToUnlockItAndWaitsForTheUser) {
  if (mode_ != "prompt") GTEST_SKIP() << "needs a login keyring";
  CredentialsPlugin plugin(kCap);
  ASSERT_EQ(describe(plugin.invoke(json_call("save", {{"token", "hv_live_locked"}}))), "value: null");
  lock_default_collection();

  // The user closes the unlock dialog: the token stays unread.
  auto before = prompts_shown();
  auto started = Clock::now();
  auto declined = std::async(std::launch::async, [&] { return plugin.invoke(json_call("load", json::object())); });
  ASSERT_NO_FATAL_FAILURE(wait_for_prompt(before, declined));
  expect_still_waiting(declined, started);
  user_closes_the_dialog();
  EXPECT_EQ(describe(declined.get()), "value: null");

  // The next start asks again; this time the user types the password.
  before = prompts_shown();
  started = Clock::now();
  auto unlocked = std::async(std::launch::async, [&] { return plugin.invoke(json_call("load", json::object())); });
  ASSERT_NO_FATAL_FAILURE(wait_for_prompt(before, unlocked));
  expect_still_waiting(unlocked, started);
  user_unlocks_the_keyring();
  EXPECT_EQ(describe(unlocked.get()), "value: \"hv_live_locked\"");
  EXPECT_EQ(describe(plugin.invoke(json_call("clear", json::object()))), "value: null");
}

TEST_F(CredentialStorePrompt, SavingIntoALockedKeyringAsksToUnlockItAndWaitsForTheUser) {
  if (mode_ != "prompt") GTEST_SKIP() << "needs a login keyring";
  CredentialsPlugin plugin(kCap);
  lock_default_collection();
  auto before = prompts_shown();
  auto started = Clock::now();
  auto save = std::async(std::launch::async, [&] { return plugin.invoke(json_call("save", {{"token", "hv_live_later"}})); });
  ASSERT_NO_FATAL_FAILURE(wait_for_prompt(before, save));
  expect_still_waiting(save, started);
  user_unlocks_the_keyring();
  EXPECT_EQ(describe(save.get()), "value: null");
  EXPECT_EQ(describe(plugin.invoke(json_call("load", json::object()))), "value: \"hv_live_later\"");
  EXPECT_EQ(describe(plugin.invoke(json_call("clear", json::object()))), "value: null");
}

TEST_F(CredentialStorePrompt, SavingIntoAnAccountWithoutAKeyringWaitsOnTheNewKeyringPrompt) {
  if (mode_ != "no-keyring") GTEST_SKIP() << "needs an account without a keyring";
  CredentialsPlugin plugin(kCap);
  auto before = prompts_shown();
  auto started = Clock::now();
  auto save = std::async(std::launch::async, [&] { return plugin.invoke(json_call("save", {{"token", "hv_live_new"}})); });
  ASSERT_NO_FATAL_FAILURE(wait_for_prompt(before, save));
  expect_still_waiting(save, started);
  user_closes_the_dialog();
  auto result = save.get();
  // The user declined to create a keyring: nothing is stored, and the page
  // is told so (it goes on without a stored token).
  EXPECT_TRUE(result.is_error()) << describe(result);
  EXPECT_EQ(result.error_text().find("no answer within"), std::string::npos) << result.error_text();
}

// A token stored at one start is read at the next: credentials.sh saves it
// with TESSARINE_KEYRING=first-start, stops the keyring daemon, and starts a
// new one on the same home with TESSARINE_KEYRING=next-start, which loads the
// keyring from disk, locked, as after a new login.
TEST_F(CredentialStorePrompt, TheFirstStartStoresTheToken) {
  if (mode_ != "first-start") GTEST_SKIP() << "needs the first of two starts";
  CredentialsPlugin plugin(kCap);
  ASSERT_EQ(describe(plugin.invoke(json_call("save", {{"token", "hv_live_kept"}}))), "value: null");
}

TEST_F(CredentialStorePrompt, TheNextStartAsksToUnlockTheKeyringOnDiskAndReadsTheToken) {
  if (mode_ != "next-start") GTEST_SKIP() << "needs the second of two starts";
  CredentialsPlugin plugin(kCap);
  auto before = prompts_shown();
  auto load = std::async(std::launch::async, [&] { return plugin.invoke(json_call("load", json::object())); });
  ASSERT_NO_FATAL_FAILURE(wait_for_prompt(before, load));
  user_unlocks_the_keyring();
  EXPECT_EQ(describe(load.get()), "value: \"hv_live_kept\"");
  // Cleared by the same search: nothing is left for a third start.
  EXPECT_EQ(describe(plugin.invoke(json_call("clear", json::object()))), "value: null");
  EXPECT_EQ(describe(plugin.invoke(json_call("load", json::object()))), "value: null");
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
