#pragma once

// A small pool of worker threads for the page calls: at most a fixed number of
// threads, started only when there is work for them, each running queued
// tasks one after another. Closing it runs what was queued, waits for every
// task to finish and joins the threads, so nothing a task uses may go away
// before the pool has closed.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace calmora::shell {

class TaskPool {
 public:
  explicit TaskPool(std::size_t maxThreads);
  // Closes the pool.
  ~TaskPool();

  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues a task. Returns false, and drops the task in the calling thread,
  // once the pool is closing or no thread can be started for it.
  bool Submit(std::function<void()> task);

  // Refuses new tasks, lets the queued and running ones finish and joins the
  // threads. Must not be called from a task. Closing twice does nothing more.
  void Close();

  std::size_t Threads() const;

 private:
  void work();

  const std::size_t maxThreads_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool closed_ = false;
};

}  // namespace calmora::shell
