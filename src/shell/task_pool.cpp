#include "shell/task_pool.hpp"

#include <algorithm>

#include "shell/log.hpp"

namespace tessarine::shell {

TaskPool::TaskPool(unsigned threads) {
  // Calls block their worker on disk and child processes, so keep a few even
  // on small machines.
  unsigned n = threads != 0 ? threads : std::max(4u, std::thread::hardware_concurrency());
  workers_.reserve(n);
  for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { run(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& w : workers_) w.join();
}

void TaskPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void TaskPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      log(LogLevel::error, std::string("task failed: ") + e.what());
    } catch (...) {
      log(LogLevel::error, "task failed");
    }
  }
}

}  // namespace tessarine::shell
