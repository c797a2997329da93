/*
 * Tests SignalQueue, WaitFirst and the two real Timing makers. A SignalQueue holds at most one
 * pending signal and rings its Doorbell when it accepts one. WaitFirst watches cancellation,
 * resume and the optional wake queue and timer, all sharing one bell. When several are ready it
 * asks the Chooser to pick among them and consumes only the winner's signal. ManualTiming lets a
 * test fire timers by hand and count how often the waiter idled, which the threaded tests use to
 * time their sends.
 */
#include "scheduler/signal.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "scheduler/testing/fake_timing.h"

namespace calmora::scheduler {
namespace {

using testing::ManualTiming;

TEST(SignalQueueTest, HoldsOneSignalAndDropsTheRest) {
  Doorbell bell;
  SignalQueue queue(bell);
  EXPECT_FALSE(queue.TryTake());
  const auto before = bell.Ticket();
  // The slot is empty, so this send is accepted and rings the bell.
  EXPECT_TRUE(queue.Send());
  EXPECT_FALSE(queue.Send());  // dropped, never waits
  // A changed ticket is how a waiter comparing tickets learns that something arrived.
  EXPECT_NE(bell.Ticket(), before);
  EXPECT_TRUE(queue.Pending());
  EXPECT_TRUE(queue.TryTake());
  EXPECT_FALSE(queue.TryTake());
}

TEST(WaitFirstTest, ReturnsTheOnlyReadyEventAndTakesItsSignal) {
  Doorbell bell;
  SignalQueue resume(bell), wake(bell);
  ManualTiming timing;
  const Chooser random = RandomChooser();
  std::stop_source stop;
  const std::stop_token token = stop.get_token();

  wake.Send();
  // wake goes in by pointer because a null pointer means it is not watched.
  EXPECT_EQ(WaitFirst({bell, token, resume, &wake, nullptr, timing}, random), Event::Wake);
  EXPECT_FALSE(wake.Pending());

  resume.Send();
  EXPECT_EQ(WaitFirst({bell, token, resume, &wake, nullptr, timing}, random), Event::Resume);

  // The callback rings the bell the way a real timer would, so the fired timer counts as ready.
  auto timer = timing.StartTimer(std::chrono::seconds(1), [&] { bell.Ring(); });
  ASSERT_TRUE(timing.FireLatest());
  EXPECT_EQ(WaitFirst({bell, token, resume, &wake, timer.get(), timing}, random), Event::Timer);

  stop.request_stop();
  EXPECT_EQ(WaitFirst({bell, token, resume, &wake, nullptr, timing}, random), Event::Cancelled);
  // Every call found something ready at once, so none blocked.
  EXPECT_EQ(timing.Idles(), 0u);
}

// Always the same choice, and what it was asked to choose among.
struct FixedChooser {
  std::size_t pick = 0;
  std::vector<std::size_t> asked;
  Chooser Get() {
    // The returned chooser captures this, so the FixedChooser must outlive every call that uses
    // it.
    return [this](std::size_t count) {
      asked.push_back(count);
      return pick;
    };
  }
};

TEST(WaitFirstTest, HandsEveryReadyEventToTheChooserInOrder) {
  const Event order[] = {Event::Cancelled, Event::Resume, Event::Wake, Event::Timer};
  // All four events are ready together, and pick is used as an index into order, the sequence the
  // chooser is handed.
  for (std::size_t pick = 0; pick < 4; ++pick) {
    Doorbell bell;
    SignalQueue resume(bell), wake(bell);
    ManualTiming timing;
    std::stop_source stop;
    stop.request_stop();
    auto timer = timing.StartTimer(std::chrono::seconds(1), [&] { bell.Ring(); });
    ASSERT_TRUE(timing.FireLatest());
    resume.Send();
    wake.Send();
    FixedChooser chooser{pick, {}};
    EXPECT_EQ(
        WaitFirst({bell, stop.get_token(), resume, &wake, timer.get(), timing}, chooser.Get()),
        order[pick]);
    // One question per call, with count 4 because four events were ready.
    EXPECT_EQ(chooser.asked, std::vector<std::size_t>{4});
    // Only the chosen signal is taken; the others stay for later.
    EXPECT_EQ(resume.Pending(), order[pick] != Event::Resume);
    EXPECT_EQ(wake.Pending(), order[pick] != Event::Wake);
  }
}

// With a single ready event no choice is needed, so the chooser, which would answer 3, is never
// asked.
TEST(WaitFirstTest, AsksNoChooserForASingleReadyEvent) {
  Doorbell bell;
  SignalQueue resume(bell), wake(bell);
  ManualTiming timing;
  std::stop_source stop;
  wake.Send();
  FixedChooser chooser{3, {}};
  EXPECT_EQ(WaitFirst({bell, stop.get_token(), resume, &wake, nullptr, timing}, chooser.Get()),
            Event::Wake);
  EXPECT_TRUE(chooser.asked.empty());
}

TEST(WaitFirstTest, TheRealChooserPicksEveryReadyEventAboutEquallyOften) {
  Doorbell bell;
  SignalQueue resume(bell), wake(bell);
  ManualTiming timing;
  const Chooser random = RandomChooser();
  std::stop_source stop;
  stop.request_stop();
  const std::stop_token token = stop.get_token();
  // The stop request and the fired timer stay ready in every round, while resume and wake are
  // re-sent each time because a pick may consume them.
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
    // 400 rounds over four events gives about 100 each, and 50 leaves a wide margin against
    // chance.
    EXPECT_GT(count, 50) << static_cast<int>(event);  // 100 expected each
  }
}

TEST(WaitFirstTest, WithoutWakeAndTimerWatchesOnlyCancelAndResume) {
  Doorbell bell;
  SignalQueue resume(bell), wake(bell);
  ManualTiming timing;
  const Chooser random = RandomChooser();
  std::stop_source stop;
  const std::stop_token token = stop.get_token();
  wake.Send();

  std::thread sender([&] {
    // Sent once the waiter has looked and found nothing it watches.
    while (timing.Idles() == 0) std::this_thread::yield();
    resume.Send();
  });
  // wake has a signal pending but is passed as null, so only the later resume ends the wait.
  EXPECT_EQ(WaitFirst({bell, token, resume, nullptr, nullptr, timing}, random), Event::Resume);
  sender.join();
  EXPECT_TRUE(wake.Pending());  // left for the next drain
}

TEST(WaitFirstTest, CancellationWakesABlockedWaiter) {
  Doorbell bell;
  SignalQueue resume(bell);
  ManualTiming timing;
  const Chooser random = RandomChooser();
  std::stop_source stop;
  const std::stop_token token = stop.get_token();
  // request_stop alone does not touch the bell, so this callback rings it to rouse the blocked
  // waiter.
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
  // nanoseconds::max runs past the steady clock's range, so the deadline is clamped to
  // time_point::max and never reached.
  auto never = timing->StartTimer(std::chrono::nanoseconds::max(), [] {});
  ASSERT_TRUE(soon->Deadline().has_value());
  std::this_thread::sleep_until(*soon->Deadline());
  EXPECT_TRUE(soon->Fired());
  EXPECT_FALSE(never->Fired());
  EXPECT_EQ(never->Deadline(), std::chrono::steady_clock::time_point::max());

  Doorbell bell;
  SignalQueue resume(bell);
  const Chooser random = RandomChooser();
  std::stop_source stop;
  // The timer's callback rings nothing, so WaitFirst must reach Timer by sleeping until the
  // deadline.
  auto timer = timing->StartTimer(std::chrono::milliseconds(2), [] {});
  EXPECT_EQ(WaitFirst({bell, stop.get_token(), resume, nullptr, timer.get(), *timing}, random),
            Event::Timer);
}

TEST(ScaledTimingTest, ClockAndTimersRunFasterByTheScale) {
  using namespace std::chrono;
  const auto before = system_clock::now();
  auto timing = ScaledTiming(1000);
  // A minute of the scaled clock is 60 ms of real time.
  auto timer = timing->StartTimer(minutes(1), [] {});
  ASSERT_TRUE(timer->Deadline().has_value());
  // At scale 1000 a minute is 60 ms, and a little of that has already gone by the time it is
  // measured.
  const auto realWait = *timer->Deadline() - steady_clock::now();
  EXPECT_GT(realWait, milliseconds(50));
  EXPECT_LE(realWait, milliseconds(60));
  std::this_thread::sleep_until(*timer->Deadline());
  EXPECT_TRUE(timer->Fired());
  // 60 ms of real time have passed: a minute or more of scaled time.
  const auto now = timing->Now();
  EXPECT_GE(now - before, minutes(1));
  EXPECT_LT(now - before, minutes(30));  // generous: a loaded machine may pause us
}

TEST(ScaledTimingTest, AScaleOfOneOrLessIsTheSystemsTime) {
  using namespace std::chrono;
  // Each of these scales falls back to SystemTiming, so the hour is real and Now follows the
  // system clock.
  for (const double scale : {1.0, 0.5, 0.0, -3.0}) {
    auto timing = ScaledTiming(scale);
    auto timer = timing->StartTimer(hours(1), [] {});
    EXPECT_GT(*timer->Deadline() - steady_clock::now(), minutes(59)) << scale;
    EXPECT_LT(abs(timing->Now() - system_clock::now()), seconds(5)) << scale;
  }
}

}  // namespace
}  // namespace calmora::scheduler
