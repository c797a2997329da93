/*
 * Tests MainQueue on a private GMainContext that the test drives by hand, one iteration at a time.
 * Steps are posted from a worker thread or from the test thread. The tests check that steps run in
 * posting order on the iterating thread, that Close drops queued steps and refuses new ones, even
 * when a step itself calls it, and that an empty queue leaves nothing for the context to dispatch.
 */
#include "shell/gtk/core/main_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace calmora::shell::gtk {
namespace {

// Runs the main context of the test's thread until `done` holds or the
// generous timeout passes.
template <class Pred>
bool IterateUntil(GMainContext* context, Pred done,
                  std::chrono::seconds timeout = std::chrono::seconds(20)) {
  // Each iteration is nonblocking and followed by a 1 ms sleep, so the deadline is checked
  // regularly; a blocking iteration could wait forever if no step arrived.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(context, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class MainQueueTest : public ::testing::Test {
 protected:
  // The private context is also made the thread default for the test's thread. It is popped before
  // it is unreferenced.
  MainQueueTest() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~MainQueueTest() override {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  GMainContext* context_;
};

TEST_F(MainQueueTest, StepsRunOnTheMainThreadInTheOrderPosted) {
  MainQueue queue(context_);
  std::vector<int> order;
  std::thread::id ranOn;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      EXPECT_TRUE(queue.Post([&, i] {
        order.push_back(i);
        ranOn = std::this_thread::get_id();
      }));
    }
  });
  // Joining before any iteration ensures that all 100 steps are queued while nothing has run yet.
  worker.join();
  EXPECT_TRUE(order.empty());  // nothing runs before the loop does
  ASSERT_TRUE(IterateUntil(context_, [&] { return order.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  // Every step ran on the thread that iterated the context, not on the worker that posted it.
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(MainQueueTest, ClosingDropsTheQueuedStepsAndRefusesNewOnes) {
  MainQueue queue(context_);
  int ran = 0;
  std::thread worker([&] {
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.Post([&] { ++ran; }));
  });
  worker.join();
  // Four steps are waiting when Close is called. The next iteration runs none of them, and Post
  // then returns false.
  queue.Close();
  g_main_context_iteration(context_, FALSE);
  EXPECT_EQ(ran, 0);
  EXPECT_FALSE(queue.Post([&] { ++ran; }));
  g_main_context_iteration(context_, FALSE);
  EXPECT_EQ(ran, 0);
}

TEST_F(MainQueueTest, AStepThatClosesTheQueueStopsTheStepsAfterIt) {
  MainQueue queue(context_);
  std::vector<int> order;
  queue.Post([&] { order.push_back(1); });
  queue.Post([&] {
    order.push_back(2);
    queue.Close();
  });
  queue.Post([&] { order.push_back(3); });
  ASSERT_TRUE(IterateUntil(context_, [&] { return queue.IsClosed(); }));
  // One more iteration after the close shows that step 3, queued before the close, never runs.
  g_main_context_iteration(context_, FALSE);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(MainQueueTest, AnIdleQueueDoesNotWakeTheLoop) {
  MainQueue queue(context_);
  // Nothing queued: an iteration finds nothing to dispatch.
  EXPECT_FALSE(g_main_context_iteration(context_, FALSE));
  queue.Post([] {});
  EXPECT_TRUE(g_main_context_iteration(context_, FALSE));
  EXPECT_FALSE(g_main_context_iteration(context_, FALSE));
}

}  // namespace
}  // namespace calmora::shell::gtk
