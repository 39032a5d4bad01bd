#pragma once
// The host's task runtime: a fixed set of worker threads on which commands
// and plugin calls run, so that the UI thread never waits on files, SQLite or
// child processes.
//
// A task that waits on another program goes to post_blocking instead: it gets
// a thread of its own, so a program that hangs holds no worker and calls do
// not queue behind it, and shutdown does not wait for it.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tessarine::shell {

class TaskPool {
 public:
  explicit TaskPool(unsigned threads = 0);  // 0: one per core, at least 4
  ~TaskPool();                              // shutdown()
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);

  // Runs `task` off the workers, on a thread that is never joined. The task
  // must hold nothing that dies with the pool's owner (it may finish after
  // the process has started to leave). At most kMaxWaiting run at once; more
  // wait their turn.
  void post_blocking(std::function<void()> task);

  // Runs what is queued for the workers, then joins them. Waiting tasks still
  // running are left to finish on their own (their children to the reaper);
  // waiting tasks not yet started are dropped. Idempotent.
  void shutdown();

  static constexpr unsigned kMaxWaiting = 64;

 private:
  struct Waiting;
  void run();
  static void run_waiting(std::shared_ptr<Waiting> waiting);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::shared_ptr<Waiting> waiting_;
};

}  // namespace tessarine::shell
