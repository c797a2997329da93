/*
 * Tests for TaskPool: threads start only when work arrives, concurrency stays within the bound,
 * Close runs queued tasks and then refuses new ones, and a throwing task does not stop the others.
 * Gate holds tasks inside running threads, so a test can look at the pool while a known number of
 * tasks are busy.
 */
#include "shell/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace calmora::shell {
namespace {

// A gate the tasks wait at until the test opens it.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mu_);
    // The count rises, and waiters are woken, before this task blocks, so WaitForWaiters can see
    // it. Once opened, the gate stays open.
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void WaitForWaiters(int n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return waiting_ >= n; });
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

TEST(TaskPoolTest, StartsNoThreadUntilThereIsWork) {
  TaskPool pool(4);
  EXPECT_EQ(pool.Threads(), 0u);
  std::atomic<int> ran{0};
  ASSERT_TRUE(pool.Submit([&] { ++ran; }));
  pool.Close();
  EXPECT_EQ(ran.load(), 1);
}

TEST(TaskPoolTest, RunsTasksConcurrentlyUpToItsBound) {
  TaskPool pool(3);
  Gate gate;
  std::atomic<int> running{0}, peak{0}, done{0};
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(pool.Submit([&] {
      const int now = ++running;
      int seen = peak.load();
      // Raises peak to now only if now is larger; on a failed exchange, seen is reloaded and the
      // loop checks again.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      gate.Wait();
      --running;
      ++done;
    }));
  }
  // Three tasks held at once means three threads are running; the other five tasks stay queued.
  gate.WaitForWaiters(3);  // three tasks block at once: the bound is reached
  EXPECT_EQ(pool.Threads(), 3u);
  gate.Open();
  pool.Close();
  EXPECT_EQ(done.load(), 8);
  EXPECT_EQ(peak.load(), 3);
}

TEST(TaskPoolTest, CloseRunsWhatWasQueuedThenRefusesNewTasks) {
  TaskPool pool(1);
  Gate gate;
  std::vector<int> order;
  std::mutex mu;
  const auto record = [&](int n) {
    std::lock_guard lock(mu);
    order.push_back(n);
  };
  ASSERT_TRUE(pool.Submit([&] {
    gate.Wait();
    record(1);
  }));
  ASSERT_TRUE(pool.Submit([&] { record(2); }));
  ASSERT_TRUE(pool.Submit([&] { record(3); }));
  // Waits until task 1 is running, so tasks 2 and 3 are surely still queued when Close starts.
  gate.WaitForWaiters(1);
  // Close runs on its own thread because it waits for the blocked task, which only finishes once
  // the gate opens on this thread.
  std::thread closer([&] { pool.Close(); });
  gate.Open();
  closer.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(pool.Threads(), 0u);
  bool ran = false;
  EXPECT_FALSE(pool.Submit([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(TaskPoolTest, ATaskThatThrowsDoesNotStopTheOthers) {
  TaskPool pool(1);
  std::atomic<int> ran{0};
  ASSERT_TRUE(pool.Submit([] { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(pool.Submit([&] { ++ran; }));
  pool.Close();
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace calmora::shell
