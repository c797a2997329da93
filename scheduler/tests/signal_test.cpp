#include "scheduler/signal.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "scheduler/testing/fake_timing.h"

namespace calmora::scheduler {
namespace {

using testing::ManualTiming;

TEST(SignalQueueTest, HoldsOneSignalAndDropsTheRest) {
  Doorbell bell;
  SignalQueue queue(bell);
  EXPECT_FALSE(queue.TryTake());
  const auto before = bell.Ticket();
  EXPECT_TRUE(queue.Send());
  EXPECT_FALSE(queue.Send());  // dropped, never waits
  EXPECT_NE(bell.Ticket(), before);
  EXPECT_TRUE(queue.Pending());
  EXPECT_TRUE(queue.TryTake());
  EXPECT_FALSE(queue.TryTake());
}

TEST(WaitFirstTest, ReturnsTheOnlyReadyEventAndTakesItsSignal) {
  Doorbell bell;
  SignalQueue resume(bell), wake(bell);
  ManualTiming timing;
  std::mt19937_64 random(1);
  std::stop_source stop;
  const std::stop_token token = stop.get_token();

  wake.Send();
  EXPECT_EQ(WaitFirst({bell, token, resume, &wake, nullptr, timing}, random), Event::Wake);
  EXPECT_FALSE(wake.Pending());

  resume.Send();
  EXPECT_EQ(WaitFirst({bell, token, resume, &wake, nullptr, timing}, random), Event::Resume);

  auto timer = timing.StartTimer(std::chrono::seconds(1), [&] { bell.Ring(); });
  ASSERT_TRUE(timing.FireLatest());
  EXPECT_EQ(WaitFirst({bell, token, resume, &wake, timer.get(), timing}, random), Event::Timer);

  stop.request_stop();
  EXPECT_EQ(WaitFirst({bell, token, resume, &wake, nullptr, timing}, random), Event::Cancelled);
  EXPECT_EQ(timing.Idles(), 0u);
}

TEST(WaitFirstTest, ChoosesAtRandomAmongReadyEvents) {
  Doorbell bell;
  SignalQueue resume(bell), wake(bell);
  ManualTiming timing;
  std::mt19937_64 random(7);
  std::stop_source stop;
  stop.request_stop();
  const std::stop_token token = stop.get_token();
  auto timer = timing.StartTimer(std::chrono::seconds(1), [&] { bell.Ring(); });
  ASSERT_TRUE(timing.FireLatest());

  std::map<Event, int> seen;
  for (int i = 0; i < 400; ++i) {
    resume.Send();
    wake.Send();
    ++seen[WaitFirst({bell, token, resume, &wake, timer.get(), timing}, random)];
  }
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& [event, count] : seen) {
    EXPECT_GT(count, 50) << static_cast<int>(event);  // 100 expected each
  }
}

TEST(WaitFirstTest, WithoutWakeAndTimerWatchesOnlyCancelAndResume) {
  Doorbell bell;
  SignalQueue resume(bell), wake(bell);
  ManualTiming timing;
  std::mt19937_64 random(3);
  std::stop_source stop;
  const std::stop_token token = stop.get_token();
  wake.Send();

  std::thread sender([&] {
    // Sent once the waiter has looked and found nothing it watches.
    while (timing.Idles() == 0) std::this_thread::yield();
    resume.Send();
  });
  EXPECT_EQ(WaitFirst({bell, token, resume, nullptr, nullptr, timing}, random), Event::Resume);
  sender.join();
  EXPECT_TRUE(wake.Pending());  // left for the next drain
}

TEST(WaitFirstTest, CancellationWakesABlockedWaiter) {
  Doorbell bell;
  SignalQueue resume(bell);
  ManualTiming timing;
  std::mt19937_64 random(5);
  std::stop_source stop;
  const std::stop_token token = stop.get_token();
  std::stop_callback ring(token, [&] { bell.Ring(); });

  std::thread canceller([&] {
    while (timing.Idles() == 0) std::this_thread::yield();
    stop.request_stop();
  });
  EXPECT_EQ(WaitFirst({bell, token, resume, nullptr, nullptr, timing}, random), Event::Cancelled);
  canceller.join();
}

TEST(SystemTimingTest, TimerFiresAtItsDeadline) {
  auto timing = SystemTiming();
  auto soon = timing->StartTimer(std::chrono::milliseconds(1), [] {});
  auto never = timing->StartTimer(std::chrono::nanoseconds::max(), [] {});
  ASSERT_TRUE(soon->Deadline().has_value());
  std::this_thread::sleep_until(*soon->Deadline());
  EXPECT_TRUE(soon->Fired());
  EXPECT_FALSE(never->Fired());
  EXPECT_EQ(never->Deadline(), std::chrono::steady_clock::time_point::max());

  Doorbell bell;
  SignalQueue resume(bell);
  std::mt19937_64 random(9);
  std::stop_source stop;
  auto timer = timing->StartTimer(std::chrono::milliseconds(2), [] {});
  EXPECT_EQ(WaitFirst({bell, stop.get_token(), resume, nullptr, timer.get(), *timing}, random),
            Event::Timer);
}

}  // namespace
}  // namespace calmora::scheduler
