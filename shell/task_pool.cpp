#include "shell/task_pool.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

namespace calmora::shell {

TaskPool::TaskPool(std::size_t maxThreads) : maxThreads_(std::max<std::size_t>(maxThreads, 1)) {}

TaskPool::~TaskPool() { Close(); }

bool TaskPool::Submit(std::function<void()> task) {
  std::unique_lock lock(mu_);
  if (closed_) return false;
  // A thread is started only when every existing one is busy.
  if (idle_ <= tasks_.size() && threads_.size() < maxThreads_) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      if (threads_.empty()) return false;  // nothing would ever run the task
    }
  }
  tasks_.push_back(std::move(task));
  lock.unlock();
  wake_.notify_one();
  return true;
}

void TaskPool::Close() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& thread : threads) thread.join();
}

std::size_t TaskPool::Threads() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

void TaskPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return closed_ || !tasks_.empty(); });
    --idle_;
    // A closing pool still runs what was queued before it closed.
    if (tasks_.empty()) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "calmora: a background task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "calmora: a background task failed\n");
    }
    task = nullptr;  // destroyed outside the lock
    lock.lock();
  }
}

}  // namespace calmora::shell
