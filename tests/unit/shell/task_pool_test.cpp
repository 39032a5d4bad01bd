// Calls that wait on something outside the process hold no worker, and the
// end of the loop waits for none of them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "shell/asset_table.hpp"
#include "shell/context.hpp"
#include "shell/core.hpp"
#include "shell/task_pool.hpp"

namespace tessarine::shell {
namespace {

using namespace std::chrono_literals;

// Far longer than any of these steps takes; a step that waits on the held
// task instead never finishes within it.
constexpr auto kGenerous = 10s;

// A task's hold: released once by the test.
struct Hold {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
};

TEST(TaskPool, AWaitingTaskHoldsNoWorker) {
  TaskPool pool(1);
  auto hold = std::make_shared<Hold>();
  for (int i = 0; i < 4; ++i) pool.post_blocking([hold] { hold->released.wait(); });
  std::promise<void> ran;
  pool.post([&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(kGenerous), std::future_status::ready);
  hold->release.set_value();
}

TEST(TaskPool, ShutdownDoesNotWaitForAWaitingTask) {
  auto hold = std::make_shared<Hold>();
  std::atomic<bool> queued_ran{false};
  auto pool = std::make_unique<TaskPool>(1);
  pool->post_blocking([hold] { hold->released.wait(); });
  pool->post([&queued_ran] { queued_ran = true; });
  auto ended = std::async(std::launch::async, [&pool] { pool.reset(); });
  EXPECT_EQ(ended.wait_for(kGenerous), std::future_status::ready);
  EXPECT_TRUE(queued_ran);  // what was queued for the workers still ran
  hold->release.set_value();
}

// A plugin whose one command waits until the test releases it.
class HeldPlugin : public Plugin {
 public:
  explicit HeldPlugin(std::shared_ptr<Hold> hold) : hold_(std::move(hold)) {}
  std::string_view name() const override { return "fs"; }
  bool has_command(std::string_view command) const override { return command == "mkdir"; }
  InvokeResult invoke(const PluginCall&) override {
    hold_->released.wait();
    return InvokeResult::value(nullptr);
  }

 private:
  std::shared_ptr<Hold> hold_;
};

TEST(ShellCoreClose, SettlesOpenCallsOnceAndAnswersLaterOnesAtOnce) {
  AppContext context = build_generated_context(embedded_assets());
  TaskPool pool(2);
  auto hold = std::make_shared<Hold>();
  ShellCore core(context, "tessarine://localhost", pool);
  core.add_plugin(std::make_unique<HeldPlugin>(hold));

  auto answers = std::make_shared<std::atomic<int>>(0);
  auto call = [&](std::promise<IpcReply>& reply) {
    IpcRequest request;
    request.command = "plugin:fs|mkdir";
    request.invoke_key = core.invoke_key();
    request.origin = CallOrigin{.local = true, .url = "tessarine://localhost/"};
    request.body = "{}";
    core.handle_ipc(std::move(request), [&reply, answers](IpcReply r) {
      answers->fetch_add(1);
      reply.set_value(std::move(r));
    });
  };

  std::promise<IpcReply> open;
  call(open);
  core.close();
  IpcReply closed = open.get_future().get();
  EXPECT_TRUE(closed.failed());
  EXPECT_EQ(closed.body, kHostClosing);

  std::promise<IpcReply> later;
  call(later);
  auto late = later.get_future();
  ASSERT_EQ(late.wait_for(kGenerous), std::future_status::ready);
  EXPECT_EQ(late.get().body, kHostClosing);

  // The held call ends after all; its answer goes nowhere.
  hold->release.set_value();
  pool.shutdown();
  EXPECT_EQ(answers->load(), 2);
}

}  // namespace
}  // namespace tessarine::shell
