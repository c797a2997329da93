// Hundreds of page calls in bursts, sent without waiting for their answers,
// while the reminder cycle runs and the store's writer thread saves behind
// them. Run again under ThreadSanitizer: the writer is the one thread besides
// the main one. Every call is answered once, the changes in the order they
// were made, and the file left on disk matches the last state.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/service.h"
#include "shell/testing/fake_platform.h"
#include "shell/testing/temp_dir.h"

namespace calmora::app {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(ServiceStressTest, BurstsOfCallsWhileTheCycleRunsAndTheWriterSaves) {
  shell::testing::TempDir dir;
  shell::testing::FakePlatform platform;
  platform.SetAutoReady(true);
  Calmora service(platform);
  auto opened = store::newStore(
      dir.Path() / "settings.json", "",
      {.post = [&platform](std::function<void()> step) { return platform.Post(std::move(step)); }});
  ASSERT_TRUE(opened.has_value());
  const std::unique_ptr<store::Store> store = std::move(*opened);
  eventlog::EventLog log(dir.Path() / "popup.log");
  auto scheduler = std::make_unique<scheduler::Scheduler>(*store, log, platform,
                                                          [&] { (void)service.changed(); });
  service.Attach(*store, *scheduler);
  service.Bind();
  ASSERT_TRUE(platform.Call("Calmora.SetIntervalMinutes", "[5]"));
  ASSERT_TRUE(platform.Call("Calmora.Start"));

  std::mt19937 random(20261217);
  const std::vector<std::string> keys = {"look-away", "blink", "squat", "plank", "nope"};
  std::vector<std::shared_ptr<std::optional<Result<std::string>>>> answers;
  const auto change = [&](std::string_view method, const std::string& args) {
    answers.push_back(platform.Send(method, args));
  };

  for (int burst = 0; burst < 60; ++burst) {
    for (int i = 0; i < 8; ++i) {
      switch (random() % 8) {
        case 0:
          change("Calmora.ToggleItem", json::array({keys[random() % keys.size()]}).dump());
          break;
        case 1: {
          const json state = json::parse(platform.Call("Calmora.State").value());
          std::vector<std::string> custom;
          for (const auto& item : state["items"]) {
            if (item["isCustom"]) custom.push_back(item["key"]);
          }
          if (custom.size() < 6) {
            change("Calmora.AddCustomItem",
                   R"([{"title":"Tea )" + std::to_string(random() % 100) + R"("}])");
          } else {
            change("Calmora.DeleteItem", json::array({custom[random() % custom.size()]}).dump());
          }
          break;
        }
        case 2:
          change("Calmora.SetIntervalMinutes", "[" + std::to_string(5 + random() % 10) + "]");
          break;
        case 3:
          change("Calmora.SetLanguage", random() % 2 ? R"(["en"])" : R"(["zh"])");
          break;
        case 4:
          answers.push_back(platform.Send(random() % 4 ? "Calmora.Start" : "Calmora.Stop"));
          break;
        case 5:
          change("Calmora.Dismiss", random() % 3 ? R"(["done"])" : R"(["skip"])");
          break;
        case 6:
          for (const auto& window : platform.OpenWindows()) {
            if (random() % 4 == 0) window->CloseBySystem();
          }
          break;
        default:
          platform.FireWake();
      }
    }
    // Some time passes, and some of the writer's answers come in.
    platform.Advance(std::chrono::minutes(random() % 7));
    platform.RunSteps();
  }

  ASSERT_TRUE(platform.RunUntil([&] {
    for (const auto& answer : answers) {
      if (!answer->has_value()) return false;
    }
    return true;
  })) << "a call was never answered";
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer->value().has_value() || answer->value().error().message != "answered twice");
  }
  ASSERT_TRUE(platform.Call("Calmora.Stop"));
  scheduler.reset();
  EXPECT_EQ(platform.ThreadViolations(), 0);
  EXPECT_LE(platform.MaxOpenWindows(), 1u);
  EXPECT_GT(platform.WindowCount(), 0u) << "no reminder cycle completed";

  // Every broadcast is one whole, readable state.
  for (const auto& message : platform.Broadcasts()) {
    ASSERT_EQ(message.event, "state:changed");
    ASSERT_TRUE(json::accept(message.payload)) << message.payload;
  }

  // The file on disk holds exactly the final state.
  const std::string saved = shell::testing::ReadFile(store->Path());
  const auto reloaded = store::newStore(store->Path(), saved);
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().message;
  const store::State want = store->State();
  const store::State got = (*reloaded)->State();
  EXPECT_EQ(got.Items, want.Items);
  EXPECT_EQ(got.IntervalMinutes, want.IntervalMinutes);
  EXPECT_EQ(got.Language, want.Language);
  EXPECT_EQ(got.Stats, want.Stats);
}

// A change is answered only once it is on disk: until the writer has saved
// it, the page has no answer, but the state in memory (and a broadcast that
// comes meanwhile) already shows it.
TEST(ServiceWriterTest, AChangeIsAnsweredOnceItsStateIsOnDisk) {
  shell::testing::TempDir dir;
  shell::testing::FakePlatform platform;
  Calmora service(platform);
  auto opened = store::newStore(
      dir.Path() / "settings.json", "",
      {.post = [&platform](std::function<void()> step) { return platform.Post(std::move(step)); }});
  ASSERT_TRUE(opened.has_value());
  const std::unique_ptr<store::Store> store = std::move(*opened);
  eventlog::EventLog log(dir.Path() / "popup.log");
  scheduler::Scheduler scheduler(*store, log, platform, [&] { (void)service.changed(); });
  service.Attach(*store, scheduler);
  service.Bind();

  const auto answer = platform.Send("Calmora.SetIntervalMinutes", "[40]");
  EXPECT_FALSE(answer->has_value());
  EXPECT_EQ(store->State().IntervalMinutes, 40);
  EXPECT_EQ(platform.BroadcastCount(), 0u);  // broadcast with the answer
  ASSERT_TRUE(platform.RunUntil([&] { return answer->has_value(); }));
  EXPECT_EQ(answer->value().value(), "null");
  ASSERT_EQ(platform.BroadcastCount(), 1u);
  EXPECT_EQ(json::parse(platform.Broadcasts().back().payload)["intervalMinutes"], 40);
  EXPECT_NE(shell::testing::ReadFile(store->Path()).find("\"interval_minutes\": 40"),
            std::string::npos);
}

}  // namespace
}  // namespace calmora::app
