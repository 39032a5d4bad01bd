/*
 * Runs tasks on fixed workers fed from queue_ under mu_, and on detached waiting threads that
 * share a Waiting block through a shared_ptr, so that block outlives the pool. Each task runs
 * through run_logged, so a throwing task is logged and its thread goes on.
 */
#include "shell/task_pool.hpp"

#include <algorithm>

#include "shell/log.hpp"

namespace tessarine::shell {
namespace {

void run_logged(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log(LogLevel::error, std::string("task failed: ") + e.what());
  } catch (...) {
    log(LogLevel::error, "task failed");
  }
}

}  // namespace

// Shared with the waiting threads, which may outlive the pool.
struct TaskPool::Waiting {
  std::mutex mu;
  std::deque<std::function<void()>> queue;
  unsigned threads = 0;
  bool stopping = false;
};

TaskPool::TaskPool(unsigned threads) : waiting_(std::make_shared<Waiting>()) {
  // Calls block their worker on disk and SQLite, so keep a few even on small
  // machines.
  unsigned n = threads != 0 ? threads : std::max(4u, std::thread::hardware_concurrency());
  workers_.reserve(n);
  for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { run(); });
}

TaskPool::~TaskPool() { shutdown(); }

void TaskPool::shutdown() {
  {
    std::lock_guard lock(waiting_->mu);
    waiting_->stopping = true;
    // Unstarted waiting tasks are dropped; the flag refuses later post_blocking calls.
    waiting_->queue.clear();
  }
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& w : workers_) {
    if (w.joinable()) w.join();
  }
}

void TaskPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void TaskPool::post_blocking(std::function<void()> task) {
  {
    std::lock_guard lock(waiting_->mu);
    if (waiting_->stopping) return;
    waiting_->queue.push_back(std::move(task));
    // At the cap the task stays queued for a running waiting thread; otherwise one more thread is
    // counted before it starts.
    if (waiting_->threads >= kMaxWaiting) return;
    ++waiting_->threads;
  }
  std::thread(run_waiting, waiting_).detach();
}

void TaskPool::run_waiting(std::shared_ptr<Waiting> waiting) {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(waiting->mu);
      if (waiting->queue.empty()) {
        // The count drops under the lock that post_blocking checks, so a task queued after this
        // empty check always gets a thread.
        --waiting->threads;
        return;
      }
      task = std::move(waiting->queue.front());
      waiting->queue.pop_front();
    }
    run_logged(task);
  }
}

void TaskPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Reached only when stopping, after the queue has drained, so tasks already posted still run
      // before join returns.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    run_logged(task);
  }
}

}  // namespace tessarine::shell
