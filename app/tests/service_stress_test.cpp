// Many page calls at once while the reminder loop runs cycles of a few
// milliseconds. Built into the normal test binary and run again under
// ThreadSanitizer: it must finish without a race report or a deadlock, and
// leave a settings file that matches the last state.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/service.h"
#include "scheduler/testing/fake_timing.h"
#include "shell/testing/fake_platform.h"
#include "shell/testing/temp_dir.h"

namespace calmora::app {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(ServiceStressTest, ConcurrentCallsWhileTheLoopCycles) {
  shell::testing::TempDir dir;
  shell::testing::FakePlatform platform;
  platform.SetAutoReady(true);
  Calmora service(platform);
  auto opened = store::newStore(dir.Path() / "settings.json", "");
  ASSERT_TRUE(opened.has_value());
  const std::unique_ptr<store::Store> store = std::move(*opened);
  eventlog::EventLog log(dir.Path() / "popup.log");
  // Minutes become tens of microseconds: a 5-minute interval waits about 3 ms.
  auto scheduler = std::make_unique<scheduler::Scheduler>(
      *store, log, platform, [&] { (void)service.changed(); },
      std::make_shared<scheduler::testing::ScaledTiming>(100'000));
  service.Attach(*store, *scheduler);
  service.Bind();
  ASSERT_TRUE(platform.Call("Calmora.SetIntervalMinutes", "[5]"));
  ASSERT_TRUE(platform.Call("Calmora.Start"));

  const auto deadline = std::chrono::steady_clock::now() + 1500ms;
  std::atomic<int> calls{0};
  std::atomic<int> dismissed{0};
  const auto worker = [&](unsigned seed, auto body) {
    return std::thread([&, seed, body] {
      std::mt19937 random(seed);
      while (std::chrono::steady_clock::now() < deadline) {
        body(random);
        ++calls;
      }
    });
  };
  const auto call = [&](std::string_view method, std::string_view args) {
    (void)platform.Call(method, args);
  };
  const std::vector<std::string> keys = {"look-away", "blink", "squat", "plank", "nope"};

  std::vector<std::thread> threads;
  threads.push_back(worker(1, [&](std::mt19937& r) {
    call("Calmora.ToggleItem", json::array({keys[r() % keys.size()]}).dump());
  }));
  threads.push_back(worker(2, [&](std::mt19937& r) {
    const json state = json::parse(platform.Call("Calmora.State", "[]").value());
    std::vector<std::string> custom;
    for (const auto& item : state["items"]) {
      if (item["isCustom"]) custom.push_back(item["key"]);
    }
    if (custom.size() < 6 && r() % 2 == 0) {
      call("Calmora.AddCustomItem", R"([{"title":"Tea )" + std::to_string(r() % 100) +
                                        R"(","subtitle":"hot","backgroundColor":"#123"}])");
    } else if (!custom.empty()) {
      call("Calmora.DeleteItem", json::array({custom[r() % custom.size()]}).dump());
    }
  }));
  threads.push_back(worker(3, [&](std::mt19937& r) {
    call("Calmora.SetIntervalMinutes", "[" + std::to_string(3 + r() % 10) + "]");
    call("Calmora.SetLanguage", r() % 2 ? R"(["en"])" : R"(["zh"])");
  }));
  threads.push_back(worker(4, [&](std::mt19937& r) {
    const int pick = static_cast<int>(r() % 10);
    if (pick == 0) call("Calmora.Stop", "[]");
    if (pick <= 3) call("Calmora.Start", "[]");
    if (pick == 5) platform.FireWake();
    std::this_thread::sleep_for(1ms);
  }));
  threads.push_back(worker(5, [&](std::mt19937& r) {
    const auto result = platform.Call("Calmora.Dismiss", r() % 3 ? R"(["done"])" : R"(["skip"])");
    if (result) ++dismissed;
    std::this_thread::sleep_for(200us);
  }));
  threads.push_back(worker(6, [&](std::mt19937& r) {
    // The system closes a notification now and then.
    for (const auto& window : platform.OpenWindows()) {
      if (r() % 4 == 0) window->CloseBySystem();
    }
    std::this_thread::sleep_for(2ms);
  }));
  for (auto& thread : threads) thread.join();

  ASSERT_TRUE(platform.Call("Calmora.Stop"));
  scheduler.reset();  // every loop has ended
  EXPECT_EQ(platform.ThreadViolations(), 0);
  EXPECT_LE(platform.MaxOpenWindows(), 1u);
  EXPECT_GT(platform.WindowCount(), 0u) << "no reminder cycle completed";
  EXPECT_GT(calls.load(), 100);

  // Every broadcast is one whole, readable state.
  for (const auto& message : platform.Broadcasts()) {
    ASSERT_EQ(message.event, "state:changed");
    ASSERT_TRUE(json::accept(message.payload)) << message.payload;
  }

  // The file on disk holds exactly the final state.
  const std::string saved = shell::testing::ReadFile(store->Path());
  ASSERT_TRUE(json::accept(saved)) << saved;
  const auto reloaded = store::newStore(store->Path(), saved);
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().message;
  const store::State want = store->State();
  const store::State got = (*reloaded)->State();
  EXPECT_EQ(got.Items, want.Items);
  EXPECT_EQ(got.IntervalMinutes, want.IntervalMinutes);
  EXPECT_EQ(got.Language, want.Language);
  EXPECT_EQ(got.Stats, want.Stats);
}

}  // namespace
}  // namespace calmora::app
